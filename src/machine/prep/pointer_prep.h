#pragma once
// Preparing the POINTER file on a volume, and telling what state it is in.
// This is the image tool's side of the POINTER file's format: the program
// itself never creates, resizes or repairs it on disk outside its own passes.
//
//   auto volume = fat::FatVolume::mount(device).value();
//   PointerReport report = check_pointer(volume);
//   auto installed = install_pointer(volume, {});   // signature, chain, saved cluster

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "machine/fat/directory_cursor.h"
#include "machine/fat/dos_time.h"
#include "machine/fat/fat_volume.h"
#include "machine/fat/result.h"

namespace machine::prep {

// What the file's contents begin with; the program compares the first 70 bytes.
constexpr std::string_view POINTER_SIGNATURE_TEXT =
    "\"Folioglyphometer\" indirect access to a Sub-Dir.  <<<<<< DO NOT MODIFY >>>>>>";
constexpr uint32_t SIGNATURE_COMPARE_BYTES = 70;
constexpr uint32_t MIN_POINTER_SIZE_BYTES = 65536;
// The entry's bytes 16-17: the file's own first cluster, kept for the way back.
constexpr uint32_t POINTER_SAVED_CLUSTER = 16;

enum class PointerState : uint8_t {
  MISSING,        // no POINTER entry in the root directory
  READY,          // its data begins with the signature
  LEFT_DIVERTED,  // its entry points elsewhere; the saved cluster holds the signature
  UNUSABLE,       // neither its data nor its saved cluster holds the signature, or
                  // the chain that does is unsound or shared with another file
};

struct PointerReport {
  PointerState state = PointerState::MISSING;
  fat::DirectoryLocation location;  // of the entry, when there is one
  uint16_t start_cluster = 0;
  uint16_t saved_cluster = 0;
  uint32_t size_bytes = 0;
  std::string problem;    // why it is UNUSABLE, as a clause ("its chain shares ...")
  bool not_ours = false;  // UNUSABLE for want of the signature, not for its chain
};

// What to do about a POINTER file whose chain is unsound or shared.
constexpr std::string_view REPAIR_ADVICE =
    "repair the volume with fsck.fat first, then delete POINTER with mtools "
    "(mdel ::POINTER) and run folioprep pointer again";

// Looks for "POINTER" among the root's file entries (labels and long-name
// entries are skipped, as the program's scan does) and walks the whole volume
// to judge the chain that holds the signature (its own, or the saved
// cluster's when it is left diverted): unsound or shared, it is UNUSABLE.
fat::Result<PointerReport> check_pointer(fat::FatVolume& volume);
// The same look for POINTER, without the walk: only where the signature is
// (READY, LEFT_DIVERTED, or UNUSABLE for want of it). Enough to tell after a
// run whether the entry was put back; says nothing of the chain's soundness.
fat::Result<PointerReport> find_pointer_signature(fat::FatVolume& volume);
// The same on the volume on device, mounted for the look; none when the
// volume or its root cannot be read. What a host asks after a run.
std::optional<PointerState> pointer_signature_state(fat::BlockDevice& device);

struct PointerOptions {
  // The recorded size; by default the larger of MIN_POINTER_SIZE_BYTES and the
  // largest directory on the volume.
  std::optional<uint32_t> size_bytes;
  fat::DosTimestamp timestamp{2026, 1, 1, 0, 0, 0};
};

// Installs the file in the root directory, or refreshes it: contents that
// begin with the signature, a real chain covering the recorded size, and its
// own start cluster in bytes 16-17. A file left diverted is pointed back at
// its own data. An UNUSABLE file is refused untouched: its entry may point at
// somebody's directory, and freeing that chain would destroy it.
//
// Everything is checked before the first write (the file, a free root slot,
// room), so a refusal writes nothing. When its own chain already has the
// clusters the size needs, only the entry is rewritten. Otherwise the writes
// come in an order that a cut after any of them leaves the old file usable
// (or still absent) and nothing worse than clusters in no file: the new chain
// is built and its signature written while no entry points at it, then one
// entry write moves the file onto it, and the old chain is freed last.
fat::Result<PointerReport> install_pointer(fat::FatVolume& volume, const PointerOptions& options);

std::string describe(PointerState state);

}  // namespace machine::prep
