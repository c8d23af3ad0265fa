// The command line as a sysop or a script meets it: --help and -h print the
// usage on standard output, --version the name, version and commit, both with
// exit code 0 and before the door does anything; no argument at all gives the
// start-up message followed by the usage on standard error.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "door/program_options.h"
#include "e2e/harness.h"

namespace e2e {
namespace {

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ganvix_ = BuiltProgram("ganvix");
    ASSERT_FALSE(ganvix_.empty()) << "the ganvix program was not built";
  }

  ProgramOutput Run(std::vector<std::string> args) {
    ProgramOptions options;
    options.path = ganvix_;
    options.args = std::move(args);
    options.workingDirectory = dir_.path();
    return RunToEnd(options);
  }

  std::string ganvix_;
  TempDir dir_;
};

TEST_F(CommandLineTest, HelpPrintsTheUsageOnStandardOutput) {
  ProgramOutput help = Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.standardError, "");
  EXPECT_EQ(help.standardOutput.substr(0, help.standardOutput.find('\n', 7) + 1),
            "Usage:\n  ganvix CONFIG [/L | IRQ] [--drop PATH] [--node N] [--rows R] [--cols C]\n");
  for (const door::ProgramOption& option : door::OptionTable()) {
    EXPECT_NE(help.standardOutput.find(option.name), std::string::npos) << option.name;
  }
  for (const door::ProgramSetting& setting : door::SettingTable()) {
    EXPECT_NE(help.standardOutput.find(setting.name), std::string::npos) << setting.name;
  }
  EXPECT_NE(help.standardOutput.find("man ganvix"), std::string::npos);
  // -h, and --help after a configuration file, answer the same and start no
  // door (the file named does not exist).
  for (std::vector<std::string> args :
       {std::vector<std::string>{"-h"}, std::vector<std::string>{"C:\\NONE.CFG", "/L", "--help"}}) {
    SCOPED_TRACE(args[0]);
    ProgramOutput other = Run(args);
    EXPECT_EQ(other.exitCode, 0);
    EXPECT_EQ(other.standardOutput, help.standardOutput);
    EXPECT_EQ(other.standardError, "");
  }
}

TEST_F(CommandLineTest, VersionPrintsTheNameVersionAndCommit) {
  ProgramOutput version = Run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.standardError, "");
  EXPECT_TRUE(std::regex_match(version.standardOutput,
                               std::regex("Ganvix [0-9]+\\.[0-9]+( \\(commit [0-9a-f]{7,}"
                                          "(-dirty)?\\))?\n")))
      << version.standardOutput;
}

TEST_F(CommandLineTest, HelpThatCannotBeWrittenFails) {
  ProgramOptions options;
  options.path = "/bin/sh";
  options.args = {"-c", "\"$0\" --help >/dev/full", ganvix_};
  EXPECT_EQ(RunToEnd(options).exitCode, 1);
}

TEST_F(CommandLineTest, NoArgumentGivesTheMessageThenTheUsageOnStandardError) {
  ProgramOutput run = Run({});
  EXPECT_EQ(run.standardOutput, "");
  const std::string message = "\u25A0 ERROR: Config file name not specified on command line!\n";
  ASSERT_EQ(run.standardError.substr(0, message.size()), message) << run.standardError;
  EXPECT_EQ(run.standardError.substr(message.size()), Run({"--help"}).standardOutput);
}

}  // namespace
}  // namespace e2e
