#pragma once
// A file open on a FAT volume. It keeps its own copy of the entry's start
// cluster and size, taken at open, and its place in the chain, so that
// sequential reads and writes cost one FAT step per cluster; contiguous
// clusters are moved in one device transfer.

#include <cstdint>
#include <vector>

#include "machine/dos/chain_cursor.h"
#include "machine/dos/drive.h"
#include "machine/dos/sector_gate.h"
#include "machine/fat/directory_cursor.h"
#include "machine/fat/fat_volume.h"

namespace machine::dos {

class FatFile final : public DriveFile {
 public:
  // entry32 is the entry as found at location; volume and gate outlive the file.
  FatFile(fat::FatVolume& volume, SectorGate& gate, fat::DirectoryLocation location,
          const uint8_t* entry32, FileAccess access);

  // Stops at the recorded size and at the end of the chain, whichever is first.
  platform::DosResult<uint32_t> read(uint8_t* buffer, uint32_t count) override;
  // Follows the chain and adds zero-filled clusters only where it ends in an
  // end mark; a chain that ends any other way is not made longer. Fewer bytes
  // than asked when no cluster can be had; an error when the device fails.
  platform::DosResult<uint32_t> write(const uint8_t* buffer, uint32_t count) override;
  void forget_last_write() override;
  uint32_t position() const override { return position_; }
  void set_position(uint32_t position_bytes) override { position_ = position_bytes; }
  uint32_t size_bytes() const override { return size_bytes_; }
  // After a write: the entry in its own sector gets the size, the time, the
  // date and the archive bit (and the start cluster, if the file had none).
  platform::DosError close() override;

  uint32_t start_cluster() const { return start_cluster_; }

 private:
  enum class Reach { READY, CHAIN_ENDS, DISK_FULL, DEVICE_FAILED };

  // Puts the cursor on cluster number index of the chain, growing the chain
  // when it ends in an end mark before it.
  Reach reach_cluster_for_write(uint32_t index, fat::DeviceStatus& failure);
  // A new zero-filled cluster after previous (0: a new chain), in last_allocated_.
  Reach append_cluster(uint32_t previous, fat::DeviceStatus& failure);
  // From the cursor's cluster, takes the contiguous clusters that hold up to
  // wanted bytes from offset; the cursor ends on the last of them, or on the
  // first cluster past them. Returns the bytes the run holds from offset.
  uint32_t gather_run(uint32_t offset, uint32_t wanted);
  fat::DeviceStatus read_run(uint32_t first_cluster, uint32_t offset, uint32_t length,
                             uint8_t* out);
  fat::DeviceStatus write_run(uint32_t first_cluster, uint32_t offset, uint32_t length,
                              const uint8_t* in);

  // What write() may change, as it was before the last write().
  struct WriteMark {
    uint32_t start_cluster = 0;
    uint32_t size_bytes = 0;
    uint32_t position = 0;
    bool written = false;
    bool start_cluster_changed = false;
  };

  fat::FatVolume& volume_;
  SectorGate& gate_;
  fat::DirectoryLocation location_;
  ShortName name_{};
  uint32_t start_cluster_;
  uint32_t size_bytes_;
  FileAccess access_;
  uint32_t position_ = 0;
  ChainCursor cursor_;
  bool written_ = false;
  bool start_cluster_changed_ = false;
  uint32_t last_allocated_ = 0;
  WriteMark before_write_;
  // The clusters the last write() took, and the chain's end it took the
  // first of them after (0: that one started the chain).
  std::vector<uint32_t> added_clusters_;
  uint32_t added_after_ = 0;
  std::vector<uint8_t> sector_buffer_;
};

}  // namespace machine::dos
