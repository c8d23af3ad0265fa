/*
 * Drives DosGetCurrentDirectory and DosSetCurrentDirectory against real directories in a temporary
 * tree and checks the DOS error numbers they return. The current directory belongs to the whole
 * process, so each test borrows it: the fixture records it first and returns to it at the end.
 */
#include "host/dos_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "host/dos_file.h"
#include "support/temp_dir.h"

namespace {

using host::DosGetCurrentDirectory;
using host::DosSetCurrentDirectory;

// Works in a fresh temporary directory and puts the test's own directory back.
class DosDirTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(DosGetCurrentDirectory(&original_), host::kDosOk); }
  // Runs before dir_ is destroyed, so the process has left the temporary tree by then.
  void TearDown() override { ASSERT_EQ(chdir(original_.c_str()), 0); }

  std::string original_;
  testing_support::TempDir dir_;
  // Bound to dir_'s own string, so it must stay declared after dir_.
  const std::string& root_ = dir_.path();
};

TEST_F(DosDirTest, RemembersAndMakesCurrentAgain) {
  std::string sub = root_ + "/door";
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  ASSERT_EQ(DosSetCurrentDirectory(sub), host::kDosOk);
  std::string remembered;
  ASSERT_EQ(DosGetCurrentDirectory(&remembered), host::kDosOk);

  // Moving away first makes the next call do real work; otherwise the final comparison would pass
  // even if it did nothing.
  ASSERT_EQ(DosSetCurrentDirectory(root_), host::kDosOk);
  ASSERT_EQ(DosSetCurrentDirectory(remembered), host::kDosOk);
  std::string now;
  ASSERT_EQ(DosGetCurrentDirectory(&now), host::kDosOk);
  EXPECT_EQ(now, remembered);
  EXPECT_EQ(now.substr(now.size() - 5), "/door");
}

TEST_F(DosDirTest, ADirectoryThatIsGoneIsPathNotFound) {
  std::string sub = root_ + "/gone";
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  ASSERT_EQ(DosSetCurrentDirectory(sub), host::kDosOk);
  std::string remembered;
  ASSERT_EQ(DosGetCurrentDirectory(&remembered), host::kDosOk);
  // Linux allows removing the directory a process stands in; from then on asking for its name
  // fails.
  ASSERT_EQ(rmdir(sub.c_str()), 0);

  std::string lost;
  EXPECT_EQ(DosGetCurrentDirectory(&lost), host::kDosPathNotFound);
  EXPECT_EQ(DosSetCurrentDirectory(remembered), host::kDosPathNotFound);
}

TEST_F(DosDirTest, NamesThatAreNoDirectoryArePathNotFound) {
  std::string file = root_ + "/file";
  std::ofstream(file) << "x";
  // A regular file, a missing name and an empty name must give the same answer; in particular, a
  // missing one is not reported as file not found.
  for (const std::string& path : {file, root_ + "/missing", std::string()}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(DosSetCurrentDirectory(path), host::kDosPathNotFound);
  }
}

}  // namespace
