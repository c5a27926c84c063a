#pragma once
// Volumes for the fuzz bodies, built by our own builder: the fuzzers' seeds
// that carry what the bodies look for, and the volumes that showed the harms
// the oracle judges (kept as regression inputs). Each is the whole volume's
// bytes, trailing zeros cut (the bodies give the volume back its size).

#include <cstdint>
#include <vector>

namespace reliability::fuzz {

enum class FuzzVolume : uint8_t {
  // FAT12 diskette: \SUB with NOTE.TXT, a long name and the deleted GONE.TXT,
  // \SUB\DEEP\LEAF.TXT, the four documents in the root, a ready POINTER.
  DOCUMENTS,
  // The same without documents, then \NEWDIR made on GONE.TXT's freed
  // cluster, with a file in it.
  DELETED_CLUSTER_REUSED,
  // FAT16 whose root lies at sector 65,570, with a copy of its first sector
  // at 34, where the 16-bit sum puts it.
  WRAPPED_ROOT,
};

// Empty (with a message on standard error) when the builder failed.
std::vector<uint8_t> build_fuzz_volume(FuzzVolume kind);

// The bytes without their trailing zeros (at least one sector is kept).
std::vector<uint8_t> without_trailing_zeros(std::vector<uint8_t> bytes);

}  // namespace reliability::fuzz
