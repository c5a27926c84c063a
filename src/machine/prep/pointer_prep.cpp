/*
 * Finds the POINTER entry in the root directory, judges it by which cluster holds the signature,
 * and creates or rewrites it. The start cluster is where the entry points now; the saved cluster
 * names the file's own chain while the start is diverted. check_pointer and install_pointer also
 * walk the volume, so a broken chain anywhere on it counts, while find_pointer_signature looks at
 * the signature alone. install_pointer plans before it writes, then builds any new chain, switches
 * the entry to it and frees the old chain, in that order.
 */
#include "machine/prep/pointer_prep.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "machine/fat/bytes.h"
#include "machine/fat/directory_entry.h"
#include "machine/prep/cluster_owners.h"

namespace machine::prep {
namespace {

// The name as a directory entry stores it, padded with blanks and with a blank extension, so a
// file called POINTER.TXT does not match.
constexpr uint8_t POINTER_NAME[fat::DIR_NAME_BYTES] = {'P', 'O', 'I', 'N', 'T', 'E',
                                                       'R', ' ', ' ', ' ', ' '};

bool is_pointer_entry(const uint8_t* entry) {
  // A long-name entry keeps other data where the short name would be, and a volume label may carry
  // the same eleven bytes, so both are ruled out.
  return !fat::is_long_name_entry(entry) && !fat::is_volume_label_entry(entry) &&
         std::memcmp(entry + fat::DIR_NAME, POINTER_NAME, fat::DIR_NAME_BYTES) == 0;
}

// True when the cluster's data begins with the signature's compared part.
bool cluster_holds_signature(fat::FatVolume& volume, uint16_t cluster) {
  // Lets callers pass cluster fields straight from an entry: 0 or a number outside the volume
  // simply means no signature.
  if (!volume.is_data_cluster(cluster)) return false;
  std::vector<uint8_t> data(volume.cluster_size_bytes());
  if (volume.read_cluster(cluster, data.data()) != fat::DeviceStatus::OK) return false;
  // The size test comes first to keep the compare inside the buffer.
  return data.size() >= SIGNATURE_COMPARE_BYTES &&
         std::memcmp(data.data(), POINTER_SIGNATURE_TEXT.data(), SIGNATURE_COMPARE_BYTES) == 0;
}

constexpr std::string_view FOREIGN_PROBLEM =
    "its data does not begin with the signature, nor does its saved cluster's";

// what is a verb phrase that follows "cannot", such as "read the root directory".
fat::Failure device_failure(const char* what) {
  return fat::fail(std::string("cannot ") + what + ": the image could not be read or written");
}

// What one pass over the root directory brings back. Without a POINTER entry, entry is empty,
// bytes is all zero and free_slot, if there is one, is where the entry can be made. bytes is a
// copy, so it can be changed and written back once the cursor is gone. When an entry is found the
// pass stops there, so an empty free_slot does not then mean a full directory.
struct FoundPointer {
  std::optional<fat::DirectoryLocation> entry;
  std::optional<fat::DirectoryLocation> free_slot;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(fat::DIR_ENTRY_BYTES);
};

fat::Result<FoundPointer> find_pointer(fat::FatVolume& volume) {
  FoundPointer found;
  fat::DirectoryCursor cursor(volume, fat::ROOT_DIRECTORY_CLUSTER);
  while (cursor.next()) {
    const uint8_t* entry = cursor.entry();
    bool unused = fat::is_end_entry(entry) || fat::is_deleted_entry(entry);
    // The first unused slot is kept, be it a deleted entry or the end entry. With a deleted entry
    // in slot 3 and POINTER in slot 5, both are returned, and an install rewrites slot 5.
    if (unused && !found.free_slot) found.free_slot = cursor.location();
    if (fat::is_end_entry(entry)) break;
    if (!unused && is_pointer_entry(entry)) {
      found.entry = cursor.location();
      std::memcpy(found.bytes.data(), entry, fat::DIR_ENTRY_BYTES);
      return found;
    }
  }
  if (cursor.status() != fat::DeviceStatus::OK) return device_failure("read the root directory");
  return found;
}

// Where the signature is: the entry's own data, its saved cluster, or neither.
PointerReport signature_report(fat::FatVolume& volume, const FoundPointer& found) {
  PointerReport report;
  if (!found.entry) return report;
  const uint8_t* entry = found.bytes.data();
  report.location = *found.entry;
  report.start_cluster = fat::load_u16(entry, fat::DIR_START_CLUSTER);
  report.saved_cluster = fat::load_u16(entry, POINTER_SAVED_CLUSTER);
  report.size_bytes = fat::load_u32(entry, fat::DIR_FILE_SIZE);
  // The start cluster is tried first, so a file with the signature there is ready whatever its
  // saved cluster says. With start 40, saved 12 and the signature only in cluster 12, the file is
  // left diverted.
  if (cluster_holds_signature(volume, report.start_cluster)) {
    report.state = PointerState::READY;
  } else if (report.saved_cluster != report.start_cluster &&
             cluster_holds_signature(volume, report.saved_cluster)) {
    report.state = PointerState::LEFT_DIVERTED;
  } else {
    report.state = PointerState::UNUSABLE;
    report.problem = std::string(FOREIGN_PROBLEM);
    // Tells a foreign file from one of ours with a bad chain, which report_from also marks
    // UNUSABLE; plan_install words its refusal by this flag.
    report.not_ours = true;
  }
  return report;
}

PointerReport report_from(fat::FatVolume& volume, const FoundPointer& found,
                          const ClusterOwners& owners) {
  PointerReport report = signature_report(volume, found);
  if (report.state != PointerState::READY && report.state != PointerState::LEFT_DIVERTED) {
    return report;
  }
  // While diverted, the start cluster leads to a chain that is not the file's own, so the saved
  // cluster is the one to judge. owners must come from a walk that left this entry out.
  const uint16_t own =
      report.state == PointerState::LEFT_DIVERTED ? report.saved_cluster : report.start_cluster;
  std::optional<std::string> problem = chain_problem(volume, own, owners);
  // A fault in the file's own chain is named first; failing that, one in any other walked chain
  // makes the file unusable too.
  if (!problem) problem = owners.broken_chain();
  if (problem) {
    report.state = PointerState::UNUSABLE;
    report.problem = *problem;
  }
  return report;
}

// A fresh chain of cluster_count clusters holding the signature at its start.
fat::Result<uint32_t> write_pointer_chain(fat::FatVolume& volume, uint32_t cluster_count) {
  // cluster_count must be at least 1, or the signature would be written to cluster 0; the least
  // size set in plan_install sees to that. A previous of 0 begins a new chain, and later calls
  // link each cluster to the one before.
  uint32_t first = 0;
  uint32_t previous = 0;
  for (uint32_t i = 0; i < cluster_count; ++i) {
    fat::ClusterAllocation allocation = volume.allocate_cluster(previous);
    if (!allocation.ok()) {
      // Gives back the part built so far, which no entry names yet.
      if (first != 0) (void)volume.free_chain(first);
      return device_failure("write the POINTER file");
    }
    if (first == 0) first = allocation.cluster;
    previous = allocation.cluster;
  }
  std::vector<uint8_t> data(volume.cluster_size_bytes(), 0);
  // The text may be longer than a cluster, so the copy is cut to fit; in a larger cluster the
  // zeros above fill the rest.
  std::memcpy(data.data(), POINTER_SIGNATURE_TEXT.data(),
              std::min<size_t>(POINTER_SIGNATURE_TEXT.size(), data.size()));
  if (volume.write_cluster(first, data.data()) != fat::DeviceStatus::OK) {
    return device_failure("write the POINTER file");
  }
  return first;
}

}  // namespace

fat::Result<PointerReport> check_pointer(fat::FatVolume& volume) {
  auto found = find_pointer(volume);
  if (!found) return found.failure();
  // The entry's own chain must stay out of the map, or report_from would find it shared with
  // itself.
  auto owners = walk_volume(volume, found->entry);
  if (!owners) return owners.failure();
  return report_from(volume, *found, *owners);
}

fat::Result<PointerReport> find_pointer_signature(fat::FatVolume& volume) {
  auto found = find_pointer(volume);
  if (!found) return found.failure();
  // No chain is walked here, so READY says only that the signature is in place.
  return signature_report(volume, *found);
}

std::optional<PointerState> pointer_signature_state(fat::BlockDevice& device) {
  auto volume = fat::FatVolume::mount(device);
  // No value means that the volume could not be mounted or its root directory not read, which
  // differs from MISSING.
  if (!volume) return std::nullopt;
  auto report = find_pointer_signature(volume.value());
  if (!report) return std::nullopt;
  return report.value().state;
}

namespace {

// What an install will do, judged before its first write.
struct InstallPlan {
  bool missing = false;         // no POINTER entry yet: one is made in found's free slot
  uint32_t size_bytes = 0;      // the size to record
  uint64_t clusters = 0;        // the chain that size needs
  uint16_t own_cluster = 0;     // the chain that holds the signature now
  bool own_chain_fits = false;  // it is already that long: only the entry is rewritten
};

// Everything that could refuse an install, before any write.
fat::Result<InstallPlan> plan_install(fat::FatVolume& volume, const FoundPointer& found,
                                      const ClusterOwners& owners, const PointerOptions& options) {
  // Tested ahead of the report, which would mark the POINTER file itself unusable for a fault in
  // another file's chain.
  if (owners.broken_chain()) return fat::fail(*owners.broken_chain() + ": run fsck.fat first");
  const PointerReport before = report_from(volume, found, owners);
  if (before.state == PointerState::UNUSABLE) {
    if (before.not_ours) {
      return fat::fail("the POINTER file in the root directory is not one of ours (" +
                       before.problem + "): rename or delete it first");
    }
    return fat::fail("the POINTER file is not usable: " + before.problem + "; " +
                     std::string(REPAIR_ADVICE));
  }
  InstallPlan plan;
  plan.missing = before.state == PointerState::MISSING;
  if (plan.missing && !found.free_slot) return fat::fail("the root directory is full");
  // With no size asked for, the file is made as large as the largest sub-directory, or the minimum
  // if that is more. A size asked for may be below that minimum, but not below the part of the
  // signature that is compared.
  plan.size_bytes =
      std::max<uint32_t>(options.size_bytes.value_or(
                             std::max(MIN_POINTER_SIZE_BYTES, owners.largest_directory_bytes())),
                         SIGNATURE_COMPARE_BYTES);
  const uint32_t cluster_bytes = volume.cluster_size_bytes();
  // Rounds up to whole clusters: 5000 bytes in clusters of 2048 give 7047 / 2048, so 3. The sum is
  // done in 64 bits because a size near the 32-bit limit would wrap.
  plan.clusters = (uint64_t{plan.size_bytes} + cluster_bytes - 1) / cluster_bytes;
  plan.own_cluster =
      before.state == PointerState::LEFT_DIVERTED ? before.saved_cluster : before.start_cluster;
  // The length must match exactly: a chain that is too long is replaced as well, not cut short.
  plan.own_chain_fits =
      !plan.missing && volume.chain_clusters(plan.own_cluster).size() == plan.clusters;
  // The old chain does not count as room, since it is freed only after the new one is in use.
  // Growing from 4 clusters to 6 takes 6 free clusters, not 2.
  if (!plan.own_chain_fits && plan.clusters > volume.free_cluster_count()) {
    return fat::fail("no room for a POINTER file of " + std::to_string(plan.size_bytes) +
                     " bytes: it needs " + std::to_string(plan.clusters) +
                     " free clusters and the volume has " +
                     std::to_string(volume.free_cluster_count()));
  }
  return plan;
}

// The entry as it points at its chain: start and saved cluster, size, stamp.
void point_entry(uint8_t* entry, uint16_t start, uint32_t size_bytes,
                 const fat::DosTimestamp& timestamp) {
  // Setting both cluster fields alike leaves no diversion recorded. The name, attribute and other
  // bytes stay as the caller had them.
  fat::store_u16(entry, fat::DIR_START_CLUSTER, start);
  fat::store_u16(entry, POINTER_SAVED_CLUSTER, start);
  fat::store_u32(entry, fat::DIR_FILE_SIZE, size_bytes);
  fat::store_u16(entry, fat::DIR_TIME, fat::pack_dos_time(timestamp));
  fat::store_u16(entry, fat::DIR_DATE, fat::pack_dos_date(timestamp));
}

}  // namespace

fat::Result<PointerReport> install_pointer(fat::FatVolume& volume, const PointerOptions& options) {
  if (volume.is_read_only()) return fat::fail("the image cannot be written");
  auto found_result = find_pointer(volume);
  if (!found_result) return found_result.failure();
  FoundPointer found = std::move(found_result.value());
  // With no POINTER entry, found.entry is empty and the walk leaves nothing out.
  auto owners = walk_volume(volume, found.entry);
  if (!owners) return owners.failure();
  // 1. Everything that could refuse, before any write.
  auto planned = plan_install(volume, found, *owners, options);
  if (!planned) return planned.failure();
  const InstallPlan& plan = planned.value();

  uint8_t* entry = found.bytes.data();
  if (plan.missing) {
    std::fill(found.bytes.begin(), found.bytes.end(), 0);
    std::memcpy(entry + fat::DIR_NAME, POINTER_NAME, fat::DIR_NAME_BYTES);
    entry[fat::DIR_ATTRIBUTE] = fat::ATTR_ARCHIVE;
    // plan_install has refused a missing file without a free slot, so found.entry holds a location
    // from here on in both cases.
    found.entry = found.free_slot;
  }
  // 2. The new chain, in no entry yet (a cut leaves its clusters lost).
  uint16_t start = plan.own_cluster;
  // A chain that is kept needs no data written: the signature was already found at its start.
  if (!plan.own_chain_fits) {
    auto chain = write_pointer_chain(volume, static_cast<uint32_t>(plan.clusters));
    if (!chain) return chain.failure();
    // Nothing is lost in the cast, as FAT12 and FAT16 cluster numbers fit in 16 bits.
    start = static_cast<uint16_t>(*chain);
  }
  // 3. One entry write puts the file on it (and back from a diversion).
  point_entry(entry, start, plan.size_bytes, options.timestamp);
  if (fat::write_directory_entry(volume, *found.entry, entry) != fat::DeviceStatus::OK) {
    // Only a chain made by this call is given back. If start is still own_cluster, it is the
    // file's existing chain and must stay.
    if (start != plan.own_cluster) (void)volume.free_chain(start);
    return device_failure("write the POINTER entry");
  }
  // 4. The old chain, now in no entry.
  if (!plan.missing && start != plan.own_cluster &&
      volume.free_chain(plan.own_cluster) != fat::DeviceStatus::OK) {
    return fat::fail(
        "POINTER is ready, but its old chain could not be freed: fsck.fat will find its "
        "clusters in no file");
  }
  // The chain was judged before the first write, and a new one takes only
  // free clusters: what is left to see is where the signature is.
  return find_pointer_signature(volume);
}

std::string describe(PointerState state) {
  // There is no default case, so a compiler can warn when a new state is left out; the return
  // after the switch covers a value outside the enum.
  switch (state) {
    case PointerState::MISSING:
      return "missing";
    case PointerState::READY:
      return "ready";
    case PointerState::LEFT_DIVERTED:
      return "left diverted";
    case PointerState::UNUSABLE:
      return "unusable";
  }
  return "unknown";
}

}  // namespace machine::prep
