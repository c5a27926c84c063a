// Start-up: every failure screen, the lock by DOS version, and the exit path.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "shell/shell_fixture.h"

namespace shell_test {
namespace {

// Drives start-up into its failures and checks the message, the lock and the way out. Each
// FailureCase joins a change to the fake DOS with the screen and the volume calls it should lead
// to, and runs twice: without a key, to look at the message, and with one, to follow the exit. The
// expected calls also fix the order of the checks: failures found before the lock list no call, a
// refused lock lists no unlock, and later failures list both. The remaining tests cover which DOS
// versions lock, the directory recorded at start-up and the screen left at exit.
struct FailureCase {
  const char* name;
  // Applied after the standard floppy is made, and once for each of the two machines, so it must
  // give the same volume both times.
  std::function<void(fake::FakeVolumeDos&)> set_up;
  // Sets the sector size of the fake drive itself; a case that changes the boot sector's size has
  // to keep the two equal.
  uint16_t bytes_per_sector;
  // The message rows as shown at the key wait.
  std::vector<std::pair<unsigned, std::string>> rows;
  // Where the message's first character stands, in 0x0C.
  unsigned message_row;
  unsigned message_column;
  std::vector<std::string> volume_calls;  // after the run has ended
};

void pointer_on_256_byte_sectors(fake::FakeVolumeDos& dos) {
  fake::BootFields boot;
  boot.bytes_per_sector = 256;
  boot.total_sectors = 5760;
  // The standard floppy is wiped first, so nothing of it remains beside the new boot sector and
  // the one entry.
  dos.image.assign(dos.image.size(), 0);
  dos.write_boot_sector(boot);
  // Start cluster and saved cluster are both 5, so the entry does not look diverted and the set-up
  // passes; the sector size is refused only afterwards.
  dos.put_entry(fake::FLOPPY_ROOT_SECTOR, 3, "POINTER    ", 0x20, 5, 65536, 5);
}

class StartupFailureTest : public ShellTest {};

TEST_F(StartupFailureTest, EachFailureShowsItsScreenAndEndsThroughTheExitPath) {
  // The messages joined with this end in a blank of their own, so two blanks stand before PRESS on
  // the screen.
  const std::string PRESS = " PRESS ANY KEY";
  const FailureCase cases[] = {
      {"work blocks not available",
       [](fake::FakeVolumeDos& dos) { dos.free_paragraphs = 0x2FFF; },
       512,
       {{2, "NOT ENOUGH MEMORY AVAILABLE"}, {3, ""}, {4, " PRESS ANY KEY"}},
       2,
       0,
       {}},
      {"DOS 3.30",
       [](fake::FakeVolumeDos& dos) {
         dos.version = {3, 30};
       },
       512,
       {{2, "You MUST have Dos V4.0 or higher " + PRESS}},
       2,
       0,
       {}},
      {"Windows enhanced mode",
       [](fake::FakeVolumeDos& dos) { dos.windows_enhanced_mode = 0xFF; },
       512,
       {{2, " You MUST be in \"real\" (actual) Dos mode " + PRESS}},
       2,
       1,
       {}},
      {"no POINTER file",
       [](fake::FakeVolumeDos& dos) { dos.pointer_contents.reset(); },
       512,
       {{2, "\"POINTER\" file isn`t in the root directory (current drive) " + PRESS}},
       2,
       0,
       {}},
      {"lock refused on DOS 7",
       [](fake::FakeVolumeDos& dos) { dos.lock_answer = platform::DosError::LOCK_VIOLATION; },
       512,
       {{0, "Unable to \"LOCK\" the current drive for Write access " + PRESS}},
       0,
       0,
       {"lock 3 4 1"}},
      {"a read error during the set-up",
       [](fake::FakeVolumeDos& dos) {
         // Sector 19 is the first of the root directory. The code 0x0408 is 1032 in decimal, which
         // the message prints as 1,032.
         dos.read_errors = {{19, 0x0408}};
       },
       512,
       {{2, "ERROR Reading a Logical Sector.  1,032 AX Error code " + PRESS}},
       2,
       0,
       {"lock 3 4 1", "unlock 3"}},
      {"a failed read of POINTER during the set-up",
       [](fake::FakeVolumeDos& dos) { dos.pointer_read_fails = true; },
       512,
       {{2, "ERROR, Reading a sub-directory via \"POINTER\" " + PRESS}},
       2,
       0,
       {"lock 3 4 1", "unlock 3"}},
      {"1024-byte sectors",
       [](fake::FakeVolumeDos& dos) {
         fake::BootFields boot;
         boot.bytes_per_sector = 1024;
         // 1440 sectors of 1024 bytes hold the same 1,474,560 bytes as 2880 sectors of 512.
         boot.total_sectors = 1440;
         dos.write_boot_sector(boot);
       },
       1024,
       {{2, "Current Drive doesn't use the standard 512 bytes per sector"}, {3, " PRESS ANY KEY"}},
       2,
       0,
       {"lock 3 4 1", "unlock 3"}},
      {"256-byte sectors, after the set-up passed",
       pointer_on_256_byte_sectors,
       256,
       {{2, "Current Drive doesn't use the standard 512 bytes per sector"}, {3, " PRESS ANY KEY"}},
       2,
       0,
       {"lock 3 4 1", "unlock 3"}},
      {"a root of 2,048 entries",
       [](fake::FakeVolumeDos& dos) {
         fake::BootFields boot;
         // At 32 bytes an entry, this root directory would take 65,536 bytes, or 128 sectors.
         boot.root_entries = 2048;
         dos.write_boot_sector(boot);
       },
       512,
       {{2, "Current Drive's root directory size is not supported " + PRESS}},
       2,
       0,
       {"lock 3 4 1", "unlock 3"}},
      {"an unproven POINTER",
       [](fake::FakeVolumeDos& dos) {
         // The saved cluster is 0 and the contents carry no signature, so nothing tells where the
         // file really starts. The program must then stop without writing, unlike an entry that
         // still has its saved cluster.
         dos.put_entry(fake::FLOPPY_ROOT_SECTOR, 3, "POINTER    ", 0x20, 9, 65536, 0);
         dos.pointer_contents = std::vector<uint8_t>(512, 0);
       },
       512,
       {{2, "\"POINTER\" file doesn`t begin with its signature and can`t be repaired safely"},
        {3, " PRESS ANY KEY"}},
       2,
       0,
       {"lock 3 4 1", "unlock 3"}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Keeps the volume at 1,474,560 bytes whatever the sector size: 1024 gives 1440 sectors and
    // 256 gives 5760.
    uint32_t sectors = static_cast<uint32_t>(2880u * 512u / c.bytes_per_sector);

    // At the key wait: the message, and nothing of the main menu.
    replace_machine(sectors, c.bytes_per_sector);
    fake::make_floppy_with_pointer(pc->dos);
    c.set_up(pc->dos);
    // Taken from the first machine after its set-up and compared at the end with the second one,
    // which was prepared in the same way.
    std::vector<uint8_t> image = pc->dos.image;
    ASSERT_EQ(run({}), RunEnd::WAITING_FOR_KEY);
    for (const auto& [r, text] : c.rows) EXPECT_EQ(row(r), text) << "row " << r;
    EXPECT_EQ(pc->bios.attribute_at(c.message_row, c.message_column), 0x0C);
    EXPECT_EQ(pc->bios.beep_count(), 1u);
    // The video mode is first set on the way to the menu, so zero shows that the main loop never
    // got there.
    EXPECT_EQ(video_mode_sets(), 0);
    EXPECT_TRUE(pc->bios.cursor_hidden());

    // After the key: the exit path, exit code 0, the lock given back, nothing written.
    replace_machine(sectors, c.bytes_per_sector);
    fake::make_floppy_with_pointer(pc->dos);
    c.set_up(pc->dos);
    ASSERT_EQ(run({fake::typed_key('a')}), RunEnd::EXITED);
    EXPECT_EQ(return_code, 0);
    EXPECT_TRUE(pc->dos.terminated());
    EXPECT_EQ(pc->dos.return_code(), 0);
    // The calls are compared only on this run, because the unlock comes with the exit path.
    EXPECT_EQ(pc->dos.volume_calls, c.volume_calls);
    EXPECT_EQ(video_mode_sets(), 0);
    EXPECT_EQ(pc->bios.screen_text(), std::string(25, '\n'));
    EXPECT_TRUE(pc->dos.writes().empty());
    EXPECT_EQ(pc->dos.image, image);
  }
}

TEST_F(StartupFailureTest, TheLockIsTakenFromDos7OnBeforeThePointerSetUp) {
  struct Case {
    uint8_t major;
    uint8_t minor;
    bool locks;
  };
  // 6.22 and 7.0 stand on either side of the boundary where locking begins.
  const Case cases[] = {{4, 0, false}, {5, 0, false}, {6, 22, false},
                        {7, 0, true},  {7, 10, true}, {8, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.major) << "." << int(c.minor));
    replace_machine();
    fake::make_floppy_with_pointer(pc->dos);
    pc->dos.version = {c.major, c.minor};
    ASSERT_EQ(run_typing("X"), RunEnd::EXITED);
    std::vector<std::string> expected;
    if (c.locks) expected = {"lock 3 4 1", "unlock 3"};
    EXPECT_EQ(pc->dos.volume_calls, expected);
    if (c.locks) {
      // No sector may be transferred before the lock is held, so the POINTER set-up has to come
      // after it.
      EXPECT_EQ(pc->dos.transfers_before_lock, 0u);
    }
  }
}

TEST_F(StartupFailureTest, LocalDirIsTheDriveAndDirectoryAtStartUp) {
  class DirectoryDos : public fake::FakeVolumeDos {
   public:
    using FakeVolumeDos::FakeVolumeDos;
    // Like the DOS call, this gives the path without drive letter or leading backslash, so the
    // program has to add \"C:\\\" itself. In the root the answer is an empty string.
    platform::DosError get_current_directory(uint8_t drive, char* buffer) override {
      asked_drive = drive;
      std::strcpy(buffer, directory);
      return platform::DosError::NONE;
    }
    const char* directory = "";
    int asked_drive = -1;
  };
  const std::pair<const char*, std::string> cases[] = {{"", "C:\\"},
                                                       {"WORK\\DOCS", "C:\\WORK\\DOCS"}};
  for (const auto& [directory, expected] : cases) {
    fake::FakeBios bios;
    DirectoryDos dos(bios, 2880);
    dos.directory = directory;
    platform::Platform services{dos, bios};
    folioglyph::Program program(services);
    // The volume has no POINTER file, so start-up shows a message and waits; without this key the
    // fake would throw instead of returning EXIT.
    bios.push_key(fake::KEY_ESC);
    ASSERT_EQ(program.startup(), folioglyph::StartupResult::EXIT);  // no POINTER on it
    EXPECT_EQ(std::string(program.state.local_dir.data()), expected);
    // Drive 0 in this call means the current drive. current_drive counts from A as 0, so C is 2,
    // while the lock calls name the same drive as 3.
    EXPECT_EQ(dos.asked_drive, 0);
    EXPECT_EQ(program.state.current_drive, 2);
  }
}

class ExitPathTest : public ShellTest {};

TEST_F(ExitPathTest, ClearsTheScreenWithTheCursorOnRowOne) {
  ASSERT_EQ(run_typing("X"), RunEnd::EXITED);
  EXPECT_EQ(pc->bios.screen_text(), std::string(25, '\n'));
  EXPECT_EQ(pc->bios.attribute_at(0, 0), 0x07);
  // The cursor is left on row 1 rather than 0, so both numbers matter here.
  EXPECT_EQ(pc->bios.cursor().row, 1);
  EXPECT_EQ(pc->bios.cursor().column, 0);
  EXPECT_TRUE(pc->dos.terminated());
  EXPECT_EQ(pc->dos.return_code(), 0);
}

TEST_F(ExitPathTest, FailedUnlockSaysSoAndStillEndsWithZero) {
  // Only the unlock is made to fail; start-up, the lock and the menu work as usual, and X leads to
  // the exit path.
  pc->dos.unlock_answer = platform::DosError::INVALID_FUNCTION;
  ASSERT_EQ(run_typing("X"), RunEnd::EXITED);
  EXPECT_EQ(row(0), "Not able to \"UNLOCK\" your Drive.");
  EXPECT_EQ(row(1), "");
  EXPECT_EQ(row(2), "Type \"UNLOCK\" and press Enter");
  EXPECT_EQ(pc->bios.attribute_at(0, 0), 0x0C);
  EXPECT_EQ(pc->bios.attribute_at(2, 0), 0x0C);
  // The advice ends on row 2, so the cursor goes to the row below it and the message is not
  // overwritten.
  EXPECT_EQ(pc->bios.cursor().row, 3);
  EXPECT_EQ(pc->bios.cursor().column, 0);
  // The failure screens hide the cursor, but here the user is to type a command next and needs to
  // see it.
  EXPECT_FALSE(pc->bios.cursor_hidden());
  EXPECT_EQ(pc->dos.return_code(), 0);
  // The code handed to DOS and the value returned by run are checked separately, and both stay 0
  // in spite of the failed unlock.
  EXPECT_EQ(return_code, 0);
}

}  // namespace
}  // namespace shell_test
