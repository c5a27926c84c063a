// The testing knobs at the sector level (read and write errors, the power
// cut after N sector writes) and the sector log, for the absolute services
// and the file services alike.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "dos_machine.h"
#include "machine/dos/sector_gate.h"
#include "support/outside_tools.h"

namespace machine::dos {
namespace {

using platform::DosError;
using platform::OpenAccess;
using platform::SectorPacket;
using testing::DosMachine;
using testing::pattern_bytes;

// Drives count from 0 for A: in the absolute services.
constexpr uint8_t DRIVE_C = 2;
// One boot sector and two FATs of 9 sectors come before it: 1 + 2 * 9 = 19.
constexpr uint32_t ROOT_SECTOR = 19;  // of a 1.44 MB floppy
// The root's 224 entries of 32 bytes take 14 sectors, and 19 + 14 = 33. With one sector per
// cluster, cluster n lies at sector 33 + n - 2.
constexpr uint32_t DATA_SECTOR = 33;  // cluster 2

// All packets share one transfer buffer, so an absolute write sends whatever that memory holds at
// the time. Tests that compare contents rely on it being the same in each run.
SectorPacket packet(uint32_t first_sector, uint16_t count) {
  return testing::sector_packet(first_sector, count, 0x2000);
}

// Every sector write that reaches the device below the gate, in order.
class RecordingDevice final : public testing::ForwardingDevice {
 public:
  using ForwardingDevice::ForwardingDevice;
  // Splits a transfer into single sectors, so that the list can be cut at any sector, as the power
  // cut does. The bytes are copied because the caller's buffer may change after the call.
  fat::DeviceStatus write_sectors(uint64_t first, uint32_t count, const uint8_t* in) override {
    const uint32_t size = sector_size_bytes();
    for (uint32_t i = 0; i < count; ++i) {
      writes.push_back({first + i, std::vector<uint8_t>(in + i * size, in + (i + 1) * size)});
    }
    return ForwardingDevice::write_sectors(first, count, in);
  }
  std::vector<std::pair<uint64_t, std::vector<uint8_t>>> writes;
};

// Each call builds the same volume with the same layout, which lets a test compare the outcome on
// one with the outcome on another. EXPECT is used since ASSERT cannot stand in a function that
// returns a value.
testing::MemoryVolume knob_volume() {
  auto volume = testing::memory_floppy();
  EXPECT_TRUE(volume.builder->add_file("\\FIRST.BIN", pattern_bytes(2000, 1)));  // clusters 2-5
  EXPECT_TRUE(volume.builder->add_file("\\SECOND.BIN", pattern_bytes(700, 2)));  // clusters 6-7
  volume.builder.reset();
  return volume;
}

TEST(Knobs, ReadErrorsFailTheTransfersThatTouchTheirSector) {
  auto volume = knob_volume();
  MachineConfig config = testing::test_config();
  // A code of 0 selects the default code. DATA_SECTOR + 1 is listed twice, and the first entry
  // counts: 0x9999 must not show up.
  config.read_errors = {{DATA_SECTOR + 1, 0}, {DATA_SECTOR + 5, 0x1234}, {DATA_SECTOR + 1, 0x9999}};
  auto machine = DosMachine::on_device(*volume.device, config);
  ASSERT_TRUE(machine);
  DosServices& dos = machine->dos();
  EXPECT_EQ(dos.absolute_read(DRIVE_C, packet(DATA_SECTOR, 1)), platform::ABSOLUTE_OK);
  EXPECT_EQ(dos.absolute_read(DRIVE_C, packet(DATA_SECTOR + 1, 1)), DEFAULT_READ_ERROR_CODE);
  // Sectors 33 to 35 include the bad 34, and one bad sector fails the whole transfer.
  EXPECT_EQ(dos.absolute_read(DRIVE_C, packet(DATA_SECTOR, 3)), DEFAULT_READ_ERROR_CODE);
  EXPECT_EQ(dos.absolute_read(DRIVE_C, packet(DATA_SECTOR + 4, 2)), 0x1234);
  // Read errors leave writes to the same sector alone.
  EXPECT_EQ(dos.absolute_write(DRIVE_C, packet(DATA_SECTOR + 1, 1)), platform::ABSOLUTE_OK);

  // FIRST.BIN's second sector is bad: its reads fail, SECOND.BIN's do not
  // until they reach sector 5 of the data area.
  const auto first = dos.open_file("\\FIRST.BIN", OpenAccess::READ);
  ASSERT_TRUE(first.ok());
  std::vector<uint8_t> bytes(2000);
  EXPECT_EQ(dos.read_file(first.value, 512, bytes.data()).value, 512);
  // Byte 512 is the first of cluster 3, at the bad sector 34. The file services report a general
  // failure, whatever code the knob carries.
  EXPECT_EQ(dos.read_file(first.value, 100, bytes.data()).error, DosError::GENERAL_FAILURE);
  EXPECT_EQ(dos.move_file_pointer(first.value, platform::SeekMethod::FROM_CURRENT, 0).value, 512u)
      << "a failed read moved the file pointer";
  EXPECT_EQ(dos.close_file(first.value), DosError::NONE);
  const auto second = dos.open_file("\\SECOND.BIN", OpenAccess::READ);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(dos.read_file(second.value, 512, bytes.data()).value, 512);
  // The file starts at cluster 6, sector 37, so its second part is in sector 38, the one with
  // 0x1234. Only 188 bytes are left there, and the read still fails as a whole.
  EXPECT_EQ(dos.read_file(second.value, 512, bytes.data()).error, DosError::GENERAL_FAILURE);
  EXPECT_EQ(dos.close_file(second.value), DosError::NONE);
}

TEST(Knobs, ReadErrorsOnTheRootFailTheFileServicesButNotTheMount) {
  auto volume = knob_volume();
  MachineConfig config = testing::test_config();
  // Sector 0 is the boot sector. The mount has to succeed all the same; the errors show only in
  // the services called afterwards.
  config.read_errors = {{0, 0}, {ROOT_SECTOR, 0}};
  auto machine = DosMachine::on_device(*volume.device, config);
  ASSERT_TRUE(machine);
  EXPECT_EQ(machine->dos().absolute_read(DRIVE_C, packet(0, 1)), DEFAULT_READ_ERROR_CODE);
  EXPECT_EQ(machine->dos().open_file("\\FIRST.BIN", OpenAccess::READ).error,
            DosError::GENERAL_FAILURE);
  EXPECT_EQ(machine->dos().find_first("*.*", 0), DosError::GENERAL_FAILURE);
}

TEST(Knobs, WriteErrorsFailTheTransferAndWriteNothing) {
  auto volume = knob_volume();
  const std::vector<uint8_t> before = volume.device->bytes();
  MachineConfig config = testing::test_config();
  config.write_errors = {{DATA_SECTOR + 2, 0}, {ROOT_SECTOR, 0x0A0B}};
  auto machine = DosMachine::on_device(*volume.device, config);
  ASSERT_TRUE(machine);
  DosServices& dos = machine->dos();
  // The transfer covers sectors 33 to 36 and meets the bad one at 35.
  EXPECT_EQ(dos.absolute_write(DRIVE_C, packet(DATA_SECTOR, 4)), DEFAULT_WRITE_ERROR_CODE);
  EXPECT_EQ(dos.absolute_write(DRIVE_C, packet(ROOT_SECTOR, 1)), 0x0A0B);
  // A new file needs an entry in the root, whose first sector refuses writes.
  EXPECT_EQ(dos.create_file("\\NEW.TXT", 0x20).error, DosError::GENERAL_FAILURE);
  const auto first = dos.open_file("\\FIRST.BIN", OpenAccess::READ_WRITE_DENY_NONE);
  ASSERT_TRUE(first.ok());
  const std::vector<uint8_t> data = pattern_bytes(2000, 9);
  // The file's 2000 bytes lie in sectors 33 to 36, so this write runs into sector 35 too.
  EXPECT_EQ(dos.write_file(first.value, 2000, data.data()).error, DosError::GENERAL_FAILURE);
  EXPECT_EQ(std::memcmp(volume.device->bytes().data() + (DATA_SECTOR + 2) * 512,
                        before.data() + (DATA_SECTOR + 2) * 512, 512),
            0);
  // The sector next to the bad one still takes writes.
  EXPECT_EQ(dos.absolute_write(DRIVE_C, packet(DATA_SECTOR + 3, 1)), platform::ABSOLUTE_OK);
}

// Creates, writes and closes two files and rewrites one sector absolutely.
void write_workload(DosServices& dos) {
  const auto file = dos.create_file("\\NEW.BIN", 0x20);
  ASSERT_TRUE(file.ok());
  const std::vector<uint8_t> data = pattern_bytes(3000, 5);
  // Results are not looked at here: in the runs with a power cut, any of these calls may end in a
  // PowerCut exception.
  dos.write_file(file.value, 3000, data.data());
  dos.close_file(file.value);
  // Three sectors in one call, so that a cut can fall in the middle of a single transfer.
  ASSERT_EQ(dos.absolute_write(DRIVE_C, packet(DATA_SECTOR, 3)), platform::ABSOLUTE_OK);
  const auto first = dos.open_file("\\FIRST.BIN", OpenAccess::READ_WRITE_DENY_NONE);
  ASSERT_TRUE(first.ok());
  // Appending makes FIRST.BIN 5000 bytes long, so its chain and its entry change as well as its
  // data.
  dos.move_file_pointer(first.value, platform::SeekMethod::FROM_END, 0);
  dos.write_file(first.value, 3000, data.data());
  dos.close_file(first.value);
}

TEST(Knobs, PowerCutLeavesExactlyTheFirstNSectorWrites) {
  auto reference_volume = knob_volume();
  const std::vector<uint8_t> original = reference_volume.device->bytes();
  // Records an uncut run; its list of writes is the measure for all the cut runs below.
  RecordingDevice reference(*reference_volume.device);
  {
    auto machine = DosMachine::on_device(reference);
    ASSERT_TRUE(machine);
    write_workload(machine->dos());
    // The gate counts sectors, not calls, and so does the recorder; cut_after_writes is in the
    // same unit.
    EXPECT_EQ(machine->drive().gate().sector_writes(), reference.writes.size());
  }
  // Guards the loop below, which would prove little or nothing with a short list.
  ASSERT_GT(reference.writes.size(), 20u);

  // Every cut point, so that one falls inside the three-sector absolute write.
  for (uint64_t cut = 0; cut < reference.writes.size(); ++cut) {
    // Starts from the same contents as the reference, so the same workload must give the same
    // writes up to the cut.
    auto volume = knob_volume();
    MachineConfig config = testing::test_config();
    config.cut_after_writes = cut;
    auto machine = DosMachine::on_device(*volume.device, config);
    ASSERT_TRUE(machine);
    // The cut is one short of the full count at most, so a write is left over to trigger it. With
    // cut 0 the very first write already fails.
    EXPECT_THROW(write_workload(machine->dos()), PowerCut) << "cut after " << cut;
    EXPECT_TRUE(machine->power().is_off());
    EXPECT_EQ(machine->drive().gate().sector_writes(), cut);

    // Replays the first cut writes over the untouched image in their order, so that a sector
    // written twice ends with its later contents.
    std::vector<uint8_t> expected = original;
    for (uint64_t i = 0; i < cut; ++i) {
      const auto& [sector, bytes] = reference.writes[i];
      std::copy(bytes.begin(), bytes.end(), expected.begin() + sector * 512);
    }
    // The whole image is compared, which catches a write too many as well as one missing.
    EXPECT_TRUE(volume.device->bytes() == expected) << "cut after " << cut;

    // Off is off: nothing the program or its destructors do reaches the volume.
    DosServices& dos = machine->dos();
    EXPECT_EQ(dos.close_file(FIRST_FILE_HANDLE), DosError::GENERAL_FAILURE);
    EXPECT_EQ(dos.create_file("\\LATE.TXT", 0x20).error, DosError::GENERAL_FAILURE);
    EXPECT_EQ(dos.absolute_write(DRIVE_C, packet(DATA_SECTOR, 1)),
              platform::ABSOLUTE_HOST_IO_ERROR);
    EXPECT_EQ(dos.unlock_logical_volume(3), DosError::GENERAL_FAILURE);
    // Runs the destructors now, with the power off, so that the next line can show that they wrote
    // nothing.
    machine.reset();
    EXPECT_TRUE(volume.device->bytes() == expected) << "cut after " << cut;
  }
}

TEST(Knobs, SectorLogListsEveryTransferInOrder) {
  auto volume = knob_volume();
  auto machine = DosMachine::on_device(*volume.device);
  ASSERT_TRUE(machine);
  std::ostringstream stream;
  // Attached after the mount. From here on the stream gets the same lines as io_log(), each ended
  // by a newline.
  machine->drive().gate().log().write_to(stream);
  DosServices& dos = machine->dos();
  ASSERT_EQ(dos.absolute_read(DRIVE_C, packet(ROOT_SECTOR, 14)), platform::ABSOLUTE_OK);
  ASSERT_EQ(dos.absolute_write(DRIVE_C, packet(ROOT_SECTOR, 1)), platform::ABSOLUTE_OK);
  const auto second = dos.open_file("\\SECOND.BIN", OpenAccess::READ);
  ASSERT_TRUE(second.ok());
  std::vector<uint8_t> bytes(700);
  // 700 bytes: one whole sector and a part of the next, in one transfer.
  EXPECT_EQ(dos.read_file(second.value, 700, bytes.data()).value, 700);
  EXPECT_EQ(dos.close_file(second.value), DosError::NONE);
  // A line holds the direction, first sector, sector count and the kind of service. Opening the
  // file reads one root sector; its data starts at cluster 6, which is 33 + 4 = 37. Following the
  // chain adds no line, and neither does closing a handle that wrote nothing.
  const std::vector<std::string> expected = {
      "R 19 14 abs",
      "W 19 1 abs",
      "R 19 1 dos",
      "R 37 2 dos",
  };
  EXPECT_EQ(machine->io_log(), expected);
  EXPECT_EQ(stream.str(), "R 19 14 abs\nW 19 1 abs\nR 19 1 dos\nR 37 2 dos\n");
}

TEST(Knobs, ASequentialReadOfAContiguousFileIsOneTransferPerRun) {
  auto volume = testing::memory_fat16(16 * image::MIB);
  const std::vector<uint8_t> contents = pattern_bytes(200000, 3);
  ASSERT_TRUE(volume.builder->add_file("\\BIG.BIN", contents));
  volume.builder.reset();
  auto machine = DosMachine::on_device(*volume.device);
  ASSERT_TRUE(machine);
  const auto handle = machine->dos().open_file("\\BIG.BIN", OpenAccess::READ);
  ASSERT_TRUE(handle.ok());
  std::vector<uint8_t> bytes(20000);
  // Ten blocks of 20000 bytes cover the file. 20000 is no multiple of 512: block 1 starts 32 bytes
  // into a sector, since 39 * 512 = 19968.
  for (int block = 0; block < 10; ++block) {
    // Only the growth of the log counts, so the lines from opening the file do not matter.
    const size_t lines_before = machine->io_log().size();
    ASSERT_EQ(machine->dos().read_file(handle.value, 20000, bytes.data()).value, 20000);
    // A whole run in one transfer, partial sectors at either end included.
    EXPECT_EQ(machine->io_log().size() - lines_before, 1u) << "block " << block;
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), contents.begin() + block * 20000))
        << "block " << block;
  }
}

}  // namespace
}  // namespace machine::dos
