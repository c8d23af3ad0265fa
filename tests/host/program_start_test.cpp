#include "host/program_start.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "console/console.h"
#include "support/fresh_machine.h"
#include "support/temp_dir.h"

namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;

TEST(CommandInterpreterTest, ComspecFirstThenShell) {
  struct Case {
    const char* comspec;
    const char* shell;
    std::string expected;
  };
  const Case cases[] = {
      {"/door/command.sh", "/bin/bash", "/door/command.sh"},
      {nullptr, "/bin/bash", "/bin/bash"},
      {"", "/bin/bash", "/bin/bash"},  // an empty COMSPEC names nothing
      {nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    ScopedEnv comspec("COMSPEC", c.comspec);
    ScopedEnv shell("SHELL", c.shell);
    EXPECT_EQ(host::CommandInterpreter(), c.expected);
  }
}

class RunProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::FreshMachine(); }
  void TearDown() override { testing_support::FreshMachine(); }

  std::string Script(const std::string& name, const std::string& body) {
    dir_.Write(name, "#!/bin/sh\n" + body);
    chmod(dir_.At(name).c_str(), 0755);
    return dir_.At(name);
  }

  TempDir dir_;
};

TEST_F(RunProgramTest, RunsTheProgramWithAnEmptyCommandLineAndWaitsForIt) {
  std::string out = dir_.At("out");
  std::string script = Script("command", "sleep 0.2\necho \"$# $0\" > '" + out + "'\nexit 3\n");
  EXPECT_TRUE(host::RunProgramAndWait(script));
  EXPECT_EQ(dir_.Read("out"), "0 " + script + "\n");
}

TEST_F(RunProgramTest, AProgramFoundAlongPathRuns) {
  ScopedEnv path("PATH", dir_.path().c_str());
  Script("mycommand", "echo ran > '" + dir_.At("out") + "'\n");
  EXPECT_TRUE(host::RunProgramAndWait("mycommand"));
  EXPECT_EQ(dir_.Read("out"), "ran\n");
}

TEST_F(RunProgramTest, WhatCannotBeStartedGivesFalse) {
  dir_.Write("not-executable", "#!/bin/sh\n");
  dir_.MakeDir("a-directory");
  Script("bad-interpreter", "");
  dir_.Write("bad-interpreter", "#!/nonexistent/sh\n");
  for (const std::string& program :
       {std::string(), dir_.At("missing"), dir_.At("not-executable"), dir_.At("a-directory"),
        dir_.At("bad-interpreter"), std::string("no-such-command-anywhere")}) {
    SCOPED_TRACE(program);
    EXPECT_FALSE(host::RunProgramAndWait(program));
  }
}

}  // namespace
