/*
 * Checks the text that explains a DOS path to a person: the host file it leads to, what stands
 * there if that is no regular file, and which drive setting was used. The tests set drive
 * variables and the current directory for their own scope, then compare whole strings, so wording
 * and punctuation count. The words for DOS error numbers are checked too.
 */
#include "host/dos_path_note.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "host/dos_file.h"
#include "support/temp_dir.h"

namespace host {
namespace {

using testing_support::ScopedCurrentDir;
using testing_support::ScopedEnv;
using testing_support::TempDir;

TEST(DosPathNoteTest, NamesTheHostFileAndTheDrivesSetting) {
  TempDir dir;
  dir.Write("drop/door.sys", "1\r\n");
  ScopedEnv driveC("GANVIX_DRIVE_C", dir.path().c_str());
  ScopedEnv driveQ("GANVIX_DRIVE_Q", nullptr);
  // Needed for the last case: a path without a drive is reported in full, starting from the
  // current directory.
  ScopedCurrentDir here(dir.path());
  struct Case {
    const char* dosPath;
    std::string note;  // "@" stands for the test's directory
  };
  // The part in brackets appears for paths with a drive letter only, and also says when the drive
  // has no setting and so means the root.
  const Case cases[] = {
      // The file found without regard to case is the one named.
      {"C:\\DROP\\DOOR.SYS", "@/drop/door.sys (C: is GANVIX_DRIVE_C=@)"},
      {"c:drop/DOOR.SYS", "@/drop/door.sys (C: is GANVIX_DRIVE_C=@)"},
      // A missing file keeps the name given, under what was found.
      {"C:\\DROP\\CHAIN.TXT", "@/drop/CHAIN.TXT (C: is GANVIX_DRIVE_C=@)"},
      {"Q:\\BBS\\GANVIX.CFG", "/BBS/GANVIX.CFG (Q: is /, as GANVIX_DRIVE_Q is not set)"},
      {"/srv/bbs/door.sys", "/srv/bbs/door.sys"},
      {"drop\\DOOR.SYS", "@/drop/door.sys"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dosPath);
    std::string expected = c.note;
    // The directory is new on each run, so its path is filled in here. A note such as
    // "@/drop/door.sys (C: is GANVIX_DRIVE_C=@)" needs it twice.
    for (std::size_t at = expected.find('@'); at != std::string::npos;
         at = expected.find('@', at + 1)) {
      expected.replace(at, 1, dir.path());
    }
    EXPECT_EQ(HostPathNote(c.dosPath), expected);
  }
}

// What stands at the path when the door refused it: it was no regular file.
TEST(DosPathNoteTest, SaysWhatStandsThereWhenItIsNoRegularFile) {
  TempDir dir;
  dir.MakeDir("adir");
  ASSERT_EQ(mkfifo(dir.At("fifo.cfg").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", dir.At("zero.cfg").c_str()), 0);
  ScopedEnv driveC("GANVIX_DRIVE_C", dir.path().c_str());
  EXPECT_EQ(HostPathNote("C:\\FIFO.CFG"),
            dir.At("fifo.cfg") +
                ", a FIFO, not a regular file (C: is GANVIX_DRIVE_C=" + dir.path() + ")");
  // The note gives the link's own path but the kind of what it points to.
  EXPECT_EQ(HostPathNote("C:\\zero.cfg"),
            dir.At("zero.cfg") + ", a character device, not a regular file (C: is GANVIX_DRIVE_C=" +
                dir.path() + ")");
  EXPECT_EQ(HostPathNote("C:\\adir"),
            dir.At("adir") +
                ", a directory, not a regular file (C: is GANVIX_DRIVE_C=" + dir.path() + ")");
}

TEST(DosPathNoteTest, DosErrorsInWords) {
  EXPECT_EQ(DosErrorText(kDosFileNotFound), "file not found");
  EXPECT_EQ(DosErrorText(kDosPathNotFound), "path not found");
  EXPECT_EQ(DosErrorText(kDosAccessDenied), "access denied");
  // A number without words of its own is still shown, so no error goes unnamed.
  EXPECT_EQ(DosErrorText(99), "DOS error 99");
}

}  // namespace
}  // namespace host
