// The services beside the files: drive, directory, version, the volume lock,
// the Windows probe, console and memory forwarding, terminate and power.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos_machine.h"

namespace machine::dos {
namespace {

using platform::DosError;
using platform::OpenAccess;
using testing::DosMachine;
using testing::pattern_bytes;

// Gives each test a fresh floppy with a small directory tree but no machine. Tests mount their
// own, because many of them need a special configuration.
class Services : public ::testing::Test {
 protected:
  void SetUp() override {
    volume_ = testing::memory_floppy();
    ASSERT_TRUE(volume_.builder->make_directory("\\WORK"));
    ASSERT_TRUE(volume_.builder->make_directory("\\WORK\\DOCS"));
    ASSERT_TRUE(volume_.builder->add_file("\\WORK\\DOCS\\A.TXT", "docs a"));
    ASSERT_TRUE(volume_.builder->add_file("\\README.TXT", "root"));
    // Dropped before the first mount, so that a machine is the only user of the device.
    volume_.builder.reset();
  }

  // The fixture keeps the device, so a test can destroy one machine and mount a second to see what
  // the first left on the volume.
  std::unique_ptr<DosMachine> mount(MachineConfig config = testing::test_config()) {
    return DosMachine::on_device(*volume_.device, config);
  }

  testing::MemoryVolume volume_;
};

TEST_F(Services, StartDirectoryMustBeADirectoryOfTheDrive) {
  const std::pair<const char*, const char*> good[] = {
      {"\\", ""},
      {"", ""},
      {"\\WORK\\DOCS", "WORK\\DOCS"},
      {"/work/docs/", "WORK\\DOCS"},
      {"WORK", "WORK"},
      {"\\WORK\\DOCS\\..", "WORK"},
  };
  for (const auto& [start, reported] : good) {
    MachineConfig config = testing::test_config();
    config.start_directory = start;
    auto machine = mount(config);
    ASSERT_TRUE(machine) << start;
    char buffer[platform::CURRENT_DIRECTORY_BYTES];
    // Drive 0 stands for the current drive. The reported text has neither a drive letter nor a
    // leading backslash, so the root is an empty string.
    EXPECT_EQ(machine->dos().get_current_directory(0, buffer), DosError::NONE);
    EXPECT_EQ(std::string(buffer), reported) << start;
  }
  for (const char* start : {"\\NOPE", "\\README.TXT", "\\WORK\\A+B", "\\..", "D:\\WORK"}) {
    MachineConfig config = testing::test_config();
    config.start_directory = start;
    // Drive and services are put together by hand here, because DosMachine would record a refused
    // start as a test failure, and the refusal is what this loop expects.
    PowerSwitch power;
    auto drive = FatDrive::mount(*volume_.device, config, power);
    ASSERT_TRUE(drive);
    testing::RecordingConsole console;
    std::vector<uint8_t> arena(platform::ARENA_BYTES);
    platform::Memory memory(arena.data(), arena.size());
    const DosStart started = DosServices::start(**drive, config, power, console, memory);
    EXPECT_FALSE(started.services) << start;
    // The message has to quote the rejected directory, so that a wrong setting can be found from
    // the error alone.
    EXPECT_NE(started.error.find(start), std::string::npos) << started.error;
  }
}

TEST_F(Services, RelativeNamesStartFromTheStartDirectory) {
  MachineConfig config = testing::test_config();
  config.start_directory = "\\WORK\\DOCS";
  auto machine = mount(config);
  ASSERT_TRUE(machine);
  EXPECT_EQ(machine->read_all("A.TXT"), (std::vector<uint8_t>{'d', 'o', 'c', 's', ' ', 'a'}));
  // Two steps up from \WORK\DOCS reach the root, where README.TXT holds the four bytes "root".
  EXPECT_EQ(machine->read_all("..\\..\\README.TXT").size(), 4u);
  // A drive letter without a backslash is still relative, so this finds the six bytes of
  // \WORK\DOCS\A.TXT.
  EXPECT_EQ(machine->read_all("C:A.TXT").size(), 6u);
}

TEST_F(Services, DriveVersionAndProbe) {
  MachineConfig config = testing::test_config();
  config.drive_letter = 'E';
  config.dos_major = 6;
  config.dos_minor = 22;
  config.windows_enhanced_mode = true;
  auto machine = mount(config);
  ASSERT_TRUE(machine);
  DosServices& dos = machine->dos();
  // The two calls number drives differently: E is 4 here, counted from A = 0, but 5 for
  // get_current_directory, which counts from A = 1 and keeps 0 for the current drive.
  EXPECT_EQ(dos.get_current_drive(), 4);
  EXPECT_EQ(dos.get_version().major, 6);
  EXPECT_EQ(dos.get_version().minor, 22);
  EXPECT_NE(dos.windows_enhanced_mode_check(), 0);
  char buffer[platform::CURRENT_DIRECTORY_BYTES];
  EXPECT_EQ(dos.get_current_directory(5, buffer), DosError::NONE);
  // Number 3 is C, which does not exist once the only drive is called E.
  EXPECT_EQ(dos.get_current_directory(3, buffer), DosError::INVALID_DRIVE);
  EXPECT_EQ(dos.open_file("C:\\README.TXT", OpenAccess::READ).error, DosError::INVALID_DRIVE);
  EXPECT_EQ(machine->read_all("e:\\README.TXT").size(), 4u);
  // The volume lock is a DOS 7 service.
  EXPECT_EQ(dos.lock_logical_volume(5, 4, 1), DosError::INVALID_FUNCTION);
  // A temporary second machine with the plain test configuration shows that the probe's answer
  // comes from the setting.
  EXPECT_EQ(mount()->dos().windows_enhanced_mode_check(), 0);
}

TEST_F(Services, VolumeLockChecksAndRecords) {
  auto machine = mount();
  ASSERT_TRUE(machine);
  DosServices& dos = machine->dos();
  // Three refusals with one wrong argument each: the drive, the level, then the permissions. The
  // lock record is checked afterwards, since a refused call must not set it.
  EXPECT_EQ(dos.lock_logical_volume(1, 4, 1), DosError::INVALID_DRIVE);
  EXPECT_EQ(dos.lock_logical_volume(3, 5, 1), DosError::INVALID_FUNCTION);
  EXPECT_EQ(dos.lock_logical_volume(3, 4, 0x0100), DosError::INVALID_FUNCTION);
  EXPECT_FALSE(dos.volume_lock().locked);
  EXPECT_EQ(
      dos.lock_logical_volume(3, platform::LOCK_LEVEL_WRITE, platform::LOCK_PERMISSIONS_WRITE),
      DosError::NONE);
  EXPECT_TRUE(dos.volume_lock().locked);
  EXPECT_EQ(dos.volume_lock().lock_level, 4);
  EXPECT_EQ(dos.volume_lock().permissions, 1);
  // Unlocking another drive fails and must leave the lock on C in place.
  EXPECT_EQ(dos.unlock_logical_volume(2), DosError::INVALID_DRIVE);
  EXPECT_TRUE(dos.volume_lock().locked);
  EXPECT_EQ(dos.unlock_logical_volume(3), DosError::NONE);
  EXPECT_FALSE(dos.volume_lock().locked);

  MachineConfig refusing = testing::test_config();
  refusing.refuse_lock = true;
  refusing.refuse_unlock = true;
  auto refused = mount(refusing);
  EXPECT_EQ(refused->dos().lock_logical_volume(3, 4, 1), DosError::LOCK_VIOLATION);
  EXPECT_FALSE(refused->dos().volume_lock().locked);
  // The unlock is refused even though no lock was granted before it, so the setting works on its
  // own.
  EXPECT_EQ(refused->dos().unlock_logical_volume(3), DosError::LOCK_VIOLATION);
}

TEST_F(Services, ConsoleAndMemoryAreForwarded) {
  auto machine = mount();
  ASSERT_TRUE(machine);
  DosServices& dos = machine->dos();
  dos.display_character('A');
  // The dollar sign ends the string and is not shown itself, so the 'x' must not appear. The
  // control code goes through unchanged.
  const uint8_t bell[] = {0x07, '$', 'x'};
  dos.display_string(bell);
  EXPECT_EQ(machine->console().shown, "A\x07");
  EXPECT_EQ(dos.program_segment(), 0x1000);
  EXPECT_EQ(dos.resize_memory(0x1000, 0x200).value, 0x200);
  // The recording console answers 0x2000 whatever the size, so a result that differs from the
  // 0x1000 asked for proves that its answer is passed back.
  EXPECT_EQ(dos.allocate_memory(0x1000).value, 0x2000);
  EXPECT_EQ(machine->console().resized.size(), 1u);
  EXPECT_EQ(machine->console().allocated, (std::vector<uint16_t>{0x1000}));
}

TEST_F(Services, TerminateClosesFilesAndSwitchesTheProgramOff) {
  auto machine = mount();
  ASSERT_TRUE(machine);
  DosServices& dos = machine->dos();
  // Left open on purpose: terminate has to close it, and the contents are checked after a new
  // mount.
  const auto left_open = dos.create_file("\\LEFT.TXT", 0x20);
  ASSERT_TRUE(left_open.ok());
  EXPECT_EQ(dos.write_file(left_open.value, 5, pattern_bytes(5).data()).value, 5);
  dos.terminate(3);
  EXPECT_EQ(dos.return_code(), 3);
  EXPECT_EQ(dos.open_handle_count(), 0u);
  // Once the program has ended, calls fail with a general failure and console output is dropped.
  EXPECT_EQ(dos.open_file("\\README.TXT", OpenAccess::READ).error, DosError::GENERAL_FAILURE);
  dos.display_character('Z');
  EXPECT_EQ(machine->console().shown, "");
  // A second terminate must not replace the first return code.
  dos.terminate(9);
  EXPECT_EQ(dos.return_code(), 3);
  // The first machine goes before the next mount, so the file is read back from the device and not
  // through the old services.
  machine.reset();
  // DOS closed the file: its entry has the size that was written.
  auto after = mount();
  EXPECT_EQ(after->read_all("\\LEFT.TXT"), pattern_bytes(5));
}

TEST_F(Services, AfterAPowerCutNothingReachesTheVolume) {
  auto machine = mount();
  ASSERT_TRUE(machine);
  DosServices& dos = machine->dos();
  const auto written = dos.create_file("\\WRITTEN.TXT", 0x20);
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(dos.write_file(written.value, 5, pattern_bytes(5).data()).value, 5);
  // Taken after the write but before any close, so a directory entry updated later would show up
  // as a difference.
  const std::vector<uint8_t> before = volume_.device->bytes();
  // cut() throws by itself, and the power stays off afterwards. The calls below therefore return
  // errors and do not throw again.
  EXPECT_THROW(machine->power().cut(), PowerCut);
  // A destructor's close finds the machine off.
  EXPECT_EQ(dos.close_file(written.value), DosError::GENERAL_FAILURE);
  EXPECT_EQ(dos.write_file(written.value, 5, pattern_bytes(5).data()).error,
            DosError::GENERAL_FAILURE);
  EXPECT_EQ(dos.find_first("*.*", 0x16), DosError::GENERAL_FAILURE);
  EXPECT_EQ(dos.lock_logical_volume(3, 4, 1), DosError::GENERAL_FAILURE);
  // The program was cut off before it could end, so this call must leave no return code.
  dos.terminate(0);
  EXPECT_FALSE(dos.return_code());
  dos.display_character('Z');
  EXPECT_EQ(machine->console().shown, "");
  machine.reset();
  // Compared after the machine is destroyed, so writes from its destructors would be caught too.
  EXPECT_TRUE(volume_.device->bytes() == before);
}

TEST_F(Services, SeekMethodsAndPositions) {
  auto machine = mount();
  ASSERT_TRUE(machine);
  DosServices& dos = machine->dos();
  const auto handle = dos.open_file("\\README.TXT", OpenAccess::READ);
  ASSERT_TRUE(handle.ok());
  using platform::SeekMethod;
  // The file is four bytes long, so one back from the end is position 3. Reading the 't' there
  // moves the position to 4, which the zero-offset seek then reports.
  EXPECT_EQ(dos.move_file_pointer(handle.value, SeekMethod::FROM_END, -1).value, 3u);
  uint8_t byte = 0;
  EXPECT_EQ(dos.read_file(handle.value, 1, &byte).value, 1);
  EXPECT_EQ(byte, 't');
  EXPECT_EQ(dos.move_file_pointer(handle.value, SeekMethod::FROM_CURRENT, 0).value, 4u);
  EXPECT_EQ(dos.move_file_pointer(handle.value, SeekMethod::FROM_CURRENT, -4).value, 0u);
  // A seek past the end succeeds and only moves the position; the read that follows returns 0
  // bytes, not an error.
  EXPECT_EQ(dos.move_file_pointer(handle.value, SeekMethod::FROM_START, 100000).value, 100000u);
  EXPECT_EQ(dos.read_file(handle.value, 1, &byte).value, 0);
  // Before the start, DOS wraps the position round instead of failing.
  EXPECT_EQ(dos.move_file_pointer(handle.value, SeekMethod::FROM_END, -5).value, 0xFFFFFFFFu);
  EXPECT_EQ(dos.read_file(handle.value, 1, &byte).value, 0);
  EXPECT_EQ(dos.move_file_pointer(handle.value, SeekMethod::FROM_START, -1).value, 0xFFFFFFFFu);
  // 3 lies just past the three seek methods, and is refused even with an offset of 0.
  EXPECT_EQ(dos.move_file_pointer(handle.value, static_cast<SeekMethod>(3), 0).error,
            DosError::INVALID_FUNCTION);
  EXPECT_EQ(dos.close_file(handle.value), DosError::NONE);
}

}  // namespace
}  // namespace machine::dos
