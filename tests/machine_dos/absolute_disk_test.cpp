// INT 25h / 26h through the DOS services: what they report, and that the
// file services see every absolute write at once.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dos_machine.h"
#include "machine/fat/bytes.h"
#include "machine/fat/directory_entry.h"
#include "support/outside_tools.h"

namespace machine::dos {
namespace {

using platform::DosError;
using platform::OpenAccess;
using platform::SectorPacket;
using testing::DosMachine;
using testing::pattern_bytes;

constexpr uint16_t BUFFER_SEGMENT = 0x2000;
constexpr uint8_t DRIVE_C = 2;

// Describes a transfer to or from BUFFER_SEGMENT, the same place that buffer() points to, so a
// test can read a sector, edit it there and write it back.
SectorPacket packet(uint32_t first_sector, uint16_t count) {
  return testing::sector_packet(first_sector, count, BUFFER_SEGMENT);
}

// A device whose transfers can be made to fail as a host failure would.
class FlakyDevice final : public testing::ForwardingDevice {
 public:
  using ForwardingDevice::ForwardingDevice;
  fat::DeviceStatus read_sectors(uint64_t first, uint32_t count, uint8_t* out) override {
    return failing ? fat::DeviceStatus::IO_ERROR
                   : ForwardingDevice::read_sectors(first, count, out);
  }
  fat::DeviceStatus write_sectors(uint64_t first, uint32_t count, const uint8_t* in) override {
    return failing ? fat::DeviceStatus::IO_ERROR
                   : ForwardingDevice::write_sectors(first, count, in);
  }
  // Looked at on each transfer, so a test can mount while the device works and then turn failures
  // on and off.
  bool failing = false;
};

// Each test gets its own floppy in memory with two files, A.TXT of 3000 bytes and B.TXT of 5000,
// in different patterns so that their contents cannot be confused. The device belongs to the
// fixture and so outlives a machine created inside a test.
class AbsoluteDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    volume_ = testing::memory_floppy();
    ASSERT_TRUE(volume_.builder->add_file("\\A.TXT", pattern_bytes(3000, 1)));
    ASSERT_TRUE(volume_.builder->add_file("\\B.TXT", pattern_bytes(5000, 2)));
    // The builder is let go before a machine is mounted, so that only the machine's own file
    // system code works on the device from then on.
    volume_.builder.reset();
  }

  std::unique_ptr<DosMachine> mount(MachineConfig config = testing::test_config()) {
    return DosMachine::on_device(*volume_.device, config);
  }
  uint8_t* buffer(DosMachine& machine) { return machine.memory().at(BUFFER_SEGMENT, 0); }

  outside::TempDir dir_;
  testing::MemoryVolume volume_;
};

TEST_F(AbsoluteDisk, AWriteToADirectorySectorIsSeenByTheNextOpen) {
  auto machine = mount();
  ASSERT_TRUE(machine);
  DosServices& dos = machine->dos();
  const uint32_t root = machine->drive().volume().geometry().first_root_sector;
  // Opened before the entry is changed, to compare later what an old handle sees with what a new
  // open sees.
  const auto before = dos.open_file("\\A.TXT", OpenAccess::READ);
  ASSERT_TRUE(before.ok());

  // Point A's entry at B's chain and size, as a program diverting an entry would.
  ASSERT_EQ(dos.absolute_read(DRIVE_C, packet(root, 1)), platform::ABSOLUTE_OK);
  // Points into the machine's memory, so later absolute reads into the same buffer refresh these
  // bytes in place. That is why the original sector is copied into kept.
  uint8_t* sector = buffer(*machine);
  ASSERT_EQ(std::memcmp(sector, "A       TXT", 11), 0);
  // Directory entries are 32 bytes long, so B.TXT's entry follows at offset 32.
  ASSERT_EQ(std::memcmp(sector + 32, "B       TXT", 11), 0);
  const std::vector<uint8_t> kept(sector, sector + 512);
  // Two bytes of start cluster and four of size are all it takes: A.TXT now names B.TXT's chain
  // and its 5000 bytes, while its own clusters stay as they were.
  std::memcpy(sector + fat::DIR_START_CLUSTER, sector + 32 + fat::DIR_START_CLUSTER, 2);
  std::memcpy(sector + fat::DIR_FILE_SIZE, sector + 32 + fat::DIR_FILE_SIZE, 4);
  ASSERT_EQ(dos.absolute_write(DRIVE_C, packet(root, 1)), platform::ABSOLUTE_OK);

  EXPECT_EQ(machine->read_all("\\A.TXT"), pattern_bytes(5000, 2));
  // The handle opened before keeps the entry it found.
  std::vector<uint8_t> old(4000);
  // Asks for 4000 bytes, more than A.TXT had and fewer than B.TXT has. Getting 3000 shows that the
  // old handle still goes by the old size, and their pattern that it follows the old chain.
  const auto read = dos.read_file(before.value, 4000, old.data());
  ASSERT_TRUE(read.ok());
  old.resize(read.value);
  EXPECT_EQ(old, pattern_bytes(3000, 1));
  EXPECT_EQ(dos.close_file(before.value), DosError::NONE);

  // Writing through the diverted entry writes over B's clusters in place;
  // close puts the new time into the entry's own sector, and putting the
  // kept sector back leaves a clean volume.
  const auto diverted = dos.open_file("\\A.TXT", OpenAccess::READ_WRITE_DENY_NONE);
  ASSERT_TRUE(diverted.ok());
  const std::vector<uint8_t> patch = pattern_bytes(1500, 3);
  EXPECT_EQ(dos.write_file(diverted.value, 1500, patch.data()).value, 1500);
  EXPECT_EQ(dos.close_file(diverted.value), DosError::NONE);
  // Only the first 1500 bytes of B.TXT change; the remaining 3500 must keep their old pattern.
  std::vector<uint8_t> expected_b = pattern_bytes(5000, 2);
  std::copy(patch.begin(), patch.end(), expected_b.begin());
  EXPECT_EQ(machine->read_all("\\B.TXT"), expected_b);
  ASSERT_EQ(dos.absolute_read(DRIVE_C, packet(root, 1)), platform::ABSOLUTE_OK);
  // The size stays 5000, since the 1500 bytes were written inside the file and did not extend it.
  EXPECT_EQ(fat::load_u32(sector, fat::DIR_FILE_SIZE), 5000u);
  // A directory date holds the years since 1980 from bit 9 up, the month from bit 5 and the day in
  // the low five bits: 46, 3 and 14 make 23662.
  EXPECT_EQ(fat::load_u16(sector, fat::DIR_DATE), ((2026 - 1980) << 9) | (3 << 5) | 14);
  // Both names now lead to the same clusters, which a file system check reports as cross-linked.
  // The kept sector gives A.TXT its own chain back before the image is checked.
  std::memcpy(sector, kept.data(), kept.size());
  ASSERT_EQ(dos.absolute_write(DRIVE_C, packet(root, 1)), platform::ABSOLUTE_OK);
  EXPECT_EQ(machine->read_all("\\A.TXT"), pattern_bytes(3000, 1));

  // The machine goes first, so the saved image holds what it left on the device.
  machine.reset();
  const std::string image = dir_.file("diverted.img");
  ASSERT_TRUE(testing::save_device(*volume_.device, image));
  const auto fsck = outside::fsck_fat_clean(image);
  EXPECT_TRUE(fsck.ok()) << fsck.output();
}

TEST_F(AbsoluteDisk, AWriteOverTheFatIsFollowedByTheFileServices) {
  auto machine = mount();
  ASSERT_TRUE(machine);
  DosServices& dos = machine->dos();
  // The first FAT starts right after the reserved sectors, so their count is also its sector
  // number.
  const fat::Geometry& geometry = machine->drive().volume().geometry();
  // A.TXT holds clusters 2..7 (512-byte clusters); end its chain at cluster 3.
  ASSERT_EQ(dos.absolute_read(DRIVE_C, packet(geometry.reserved_sectors, 1)),
            platform::ABSOLUTE_OK);
  // This name does not hide the namespace in fat::load_u16: before :: only namespaces, types and
  // templates are looked up.
  uint8_t* fat = buffer(*machine);
  // Entries take 12 bits, so cluster 2's starts at byte 3 and fills the low 12 bits of bytes 3 and
  // 4. The low four bits of byte 4 still belong to it, which is why the store below keeps them
  // with 0x000F while it sets cluster 3's entry to 0xFFF.
  ASSERT_EQ(fat::load_u16(fat, 3) & 0x0FFF, 3u) << "cluster 2 links to 3";
  // FAT12: cluster 3's entry is the high 12 bits of bytes 4-5.
  fat::store_u16(fat, 4, static_cast<uint16_t>((fat::load_u16(fat, 4) & 0x000F) | 0xFFF0));
  ASSERT_EQ(dos.absolute_write(DRIVE_C, packet(geometry.reserved_sectors, 1)),
            platform::ABSOLUTE_OK);
  // The directory still says 3000 bytes, but the chain now has only clusters 2 and 3, so reading
  // ends after 1024.
  const std::vector<uint8_t> whole = pattern_bytes(3000, 1);
  EXPECT_EQ(machine->read_all("\\A.TXT"),
            std::vector<uint8_t>(whole.begin(), whole.begin() + 1024));
}

// Runs through the result codes in an order that matters: the machine is mounted while the device
// works, then the device is made to fail, and last it is made read-only.
TEST_F(AbsoluteDisk, ReportsItsCodes) {
  FlakyDevice flaky(*volume_.device);
  MachineConfig config = testing::test_config();
  auto machine = DosMachine::on_device(flaky, config);
  ASSERT_TRUE(machine);
  DosServices& dos = machine->dos();
  // Valid sectors run from 0 to total - 1. The checks below touch both ends, the first sector past
  // the end, and a transfer that starts inside and ends outside.
  const uint32_t total = machine->drive().volume().total_sectors();
  EXPECT_EQ(dos.absolute_read(DRIVE_C, packet(0, 1)), platform::ABSOLUTE_OK);
  EXPECT_EQ(dos.absolute_read(DRIVE_C, packet(total - 1, 1)), platform::ABSOLUTE_OK);
  EXPECT_EQ(dos.absolute_read(DRIVE_C, packet(total, 1)), platform::ABSOLUTE_SECTOR_NOT_FOUND);
  EXPECT_EQ(dos.absolute_read(DRIVE_C, packet(total - 1, 2)), platform::ABSOLUTE_SECTOR_NOT_FOUND);
  EXPECT_EQ(dos.absolute_write(DRIVE_C, packet(total, 1)), platform::ABSOLUTE_SECTOR_NOT_FOUND);
  // In 32 bits this first sector plus a count of 1 wraps to 0, so a plain sum compared with the
  // total would let it through.
  EXPECT_EQ(dos.absolute_read(DRIVE_C, packet(0xFFFFFFFF, 1)), platform::ABSOLUTE_SECTOR_NOT_FOUND);
  // A count of zero moves nothing and still succeeds.
  EXPECT_EQ(dos.absolute_read(DRIVE_C, packet(5, 0)), platform::ABSOLUTE_OK);
  EXPECT_EQ(dos.absolute_read(0, packet(0, 1)), platform::ABSOLUTE_BAD_DRIVE);   // A:
  EXPECT_EQ(dos.absolute_write(3, packet(0, 1)), platform::ABSOLUTE_BAD_DRIVE);  // D:
  // 200 sectors are 102400 bytes, more than a 64 KiB segment, and the buffer begins near the top
  // of the address range, so the transfer cannot fit in memory. The sectors themselves are valid,
  // which leaves the buffer as the only cause.
  SectorPacket high = packet(0, 200);
  high.transfer_buffer = {0xFFF0, 0xFFFF};
  EXPECT_EQ(dos.absolute_read(DRIVE_C, high), ABSOLUTE_BUFFER_OUTSIDE_MEMORY);
  flaky.failing = true;
  EXPECT_EQ(dos.absolute_read(DRIVE_C, packet(0, 1)), platform::ABSOLUTE_HOST_IO_ERROR);
  EXPECT_EQ(dos.absolute_write(DRIVE_C, packet(40, 1)), platform::ABSOLUTE_HOST_IO_ERROR);
  // The same device failure reaches the file services as a DOS error and not as an absolute disk
  // code.
  EXPECT_EQ(dos.open_file("\\A.TXT", OpenAccess::READ).error, DosError::GENERAL_FAILURE);
  flaky.failing = false;
  // Set on the device beneath flaky after mounting, so the codes below show that protection is
  // noticed at the time of a write.
  volume_.device->set_writability(fat::Writability::READ_ONLY);
  EXPECT_EQ(dos.absolute_write(DRIVE_C, packet(40, 1)), platform::ABSOLUTE_WRITE_PROTECTED);
  EXPECT_EQ(dos.create_file("\\NEW.TXT", 0x20).error, DosError::WRITE_PROTECTED);
  // Opening for writing succeeds on a protected disk; the refusal comes with the write, and close
  // then has no error to report.
  const auto opened = dos.open_file("\\A.TXT", OpenAccess::READ_WRITE_DENY_NONE);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(dos.write_file(opened.value, 3, reinterpret_cast<const uint8_t*>("abc")).error,
            DosError::WRITE_PROTECTED);
  EXPECT_EQ(dos.close_file(opened.value), DosError::NONE);
}

TEST_F(AbsoluteDisk, MultiSectorTransfersLandInTheArena) {
  auto machine = mount();
  ASSERT_TRUE(machine);
  std::vector<uint8_t> expected(100 * 512);
  // Read straight from the device, past the DOS services, to have something independent to compare
  // with. 100 sectors are 51200 bytes and fit in one segment.
  ASSERT_EQ(volume_.device->read_sectors(19, 100, expected.data()), fat::DeviceStatus::OK);
  ASSERT_EQ(machine->dos().absolute_read(DRIVE_C, packet(19, 100)), platform::ABSOLUTE_OK);
  EXPECT_EQ(std::memcmp(buffer(*machine), expected.data(), expected.size()), 0);
  // The whole request must appear as a single logged transfer: first sector, count and the mark
  // for absolute access.
  EXPECT_EQ(machine->io_log(), (std::vector<std::string>{"R 19 100 abs"}));
  // Writes back the first sector just read, so the disk's content does not change and only the log
  // entry is of interest.
  ASSERT_EQ(machine->dos().absolute_write(DRIVE_C, packet(19, 1)), platform::ABSOLUTE_OK);
  EXPECT_EQ(machine->io_log().back(), "W 19 1 abs");
}

}  // namespace
}  // namespace machine::dos
