#include "machine/prep/pointer_prep.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "machine/fat/bytes.h"
#include "machine/fat/directory_entry.h"

namespace machine::prep {
namespace {

constexpr uint8_t POINTER_NAME[fat::DIR_NAME_BYTES] = {'P', 'O', 'I', 'N', 'T', 'E',
                                                       'R', ' ', ' ', ' ', ' '};

bool is_pointer_entry(const uint8_t* entry) {
  return !fat::is_long_name_entry(entry) && !fat::is_volume_label_entry(entry) &&
         std::memcmp(entry + fat::DIR_NAME, POINTER_NAME, fat::DIR_NAME_BYTES) == 0;
}

// True when the cluster's data begins with the signature's compared part.
bool cluster_holds_signature(fat::FatVolume& volume, uint16_t cluster) {
  if (!volume.is_data_cluster(cluster)) return false;
  std::vector<uint8_t> data(volume.cluster_size_bytes());
  if (volume.read_cluster(cluster, data.data()) != fat::DeviceStatus::OK) return false;
  return data.size() >= SIGNATURE_COMPARE_BYTES &&
         std::memcmp(data.data(), POINTER_SIGNATURE_TEXT.data(), SIGNATURE_COMPARE_BYTES) == 0;
}

fat::Failure device_failure(const char* what) {
  return fat::fail(std::string("cannot ") + what + ": the image could not be read or written");
}

// Sub-directories reached from `cluster` (0: the root), each visited once.
void visit_directories(fat::FatVolume& volume, uint32_t cluster, std::set<uint32_t>& seen,
                       uint32_t& largest_bytes) {
  std::vector<uint32_t> children;
  fat::DirectoryCursor cursor(volume, cluster);
  while (cursor.next()) {
    const uint8_t* entry = cursor.entry();
    if (fat::is_end_entry(entry)) break;
    if (fat::is_deleted_entry(entry) || fat::is_long_name_entry(entry) ||
        !fat::is_directory_entry(entry) || entry[fat::DIR_NAME] == '.') {
      continue;
    }
    uint32_t start = fat::entry_start_cluster(entry);
    if (volume.is_data_cluster(start) && seen.insert(start).second) children.push_back(start);
  }
  for (uint32_t child : children) {
    uint32_t bytes =
        static_cast<uint32_t>(volume.chain_clusters(child).size()) * volume.cluster_size_bytes();
    largest_bytes = std::max(largest_bytes, bytes);
    visit_directories(volume, child, seen, largest_bytes);
  }
}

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

PointerReport report_from(fat::FatVolume& volume, const FoundPointer& found) {
  PointerReport report;
  if (!found.entry) return report;
  const uint8_t* entry = found.bytes.data();
  report.location = *found.entry;
  report.start_cluster = fat::load_u16(entry, fat::DIR_START_CLUSTER);
  report.saved_cluster = fat::load_u16(entry, POINTER_SAVED_CLUSTER);
  report.size_bytes = fat::load_u32(entry, fat::DIR_FILE_SIZE);
  if (cluster_holds_signature(volume, report.start_cluster)) {
    report.state = PointerState::READY;
  } else if (report.saved_cluster != report.start_cluster &&
             cluster_holds_signature(volume, report.saved_cluster)) {
    report.state = PointerState::LEFT_DIVERTED;
  } else {
    report.state = PointerState::UNUSABLE;
  }
  return report;
}

// A fresh chain of cluster_count clusters holding the signature at its start.
fat::Result<uint32_t> write_pointer_chain(fat::FatVolume& volume, uint32_t cluster_count) {
  uint32_t first = 0;
  uint32_t previous = 0;
  for (uint32_t i = 0; i < cluster_count; ++i) {
    fat::ClusterAllocation allocation = volume.allocate_cluster(previous);
    if (!allocation.ok()) {
      if (first != 0) (void)volume.free_chain(first);
      if (allocation.outcome == fat::AllocationOutcome::DISK_FULL) {
        return fat::fail("the volume has no room for a POINTER file of that size");
      }
      return device_failure("write the POINTER file");
    }
    if (first == 0) first = allocation.cluster;
    previous = allocation.cluster;
  }
  std::vector<uint8_t> data(volume.cluster_size_bytes(), 0);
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
  return report_from(volume, *found);
}

uint32_t largest_directory_bytes(fat::FatVolume& volume) {
  std::set<uint32_t> seen;
  uint32_t largest = 0;
  visit_directories(volume, fat::ROOT_DIRECTORY_CLUSTER, seen, largest);
  return largest;
}

fat::Result<PointerReport> install_pointer(fat::FatVolume& volume, const PointerOptions& options) {
  if (volume.is_read_only()) return fat::fail("the image cannot be written");
  auto found_result = find_pointer(volume);
  if (!found_result) return found_result.failure();
  FoundPointer found = std::move(found_result.value());
  PointerReport before = report_from(volume, found);

  if (before.state == PointerState::UNUSABLE) {
    return fat::fail(
        "the POINTER file in the root directory is not one of ours (its data does not begin "
        "with the signature, nor does its saved cluster's): rename or delete it first");
  }
  uint8_t* entry = found.bytes.data();
  if (before.state == PointerState::LEFT_DIVERTED) {
    // Point it back at its own data before its chain is touched.
    fat::store_u16(entry, fat::DIR_START_CLUSTER, before.saved_cluster);
  }
  if (before.state != PointerState::MISSING) {
    uint16_t own = fat::load_u16(entry, fat::DIR_START_CLUSTER);
    if (volume.free_chain(own) != fat::DeviceStatus::OK) {
      return device_failure("free the old POINTER chain");
    }
  } else {
    if (!found.free_slot) return fat::fail("the root directory is full");
    std::fill(found.bytes.begin(), found.bytes.end(), 0);
    std::memcpy(entry + fat::DIR_NAME, POINTER_NAME, fat::DIR_NAME_BYTES);
    entry[fat::DIR_ATTRIBUTE] = fat::ATTR_ARCHIVE;
    found.entry = found.free_slot;
  }

  uint32_t size = options.size_bytes.value_or(
      std::max(MIN_POINTER_SIZE_BYTES, largest_directory_bytes(volume)));
  size = std::max<uint32_t>(size, SIGNATURE_COMPARE_BYTES);
  uint32_t cluster_bytes = volume.cluster_size_bytes();
  uint32_t clusters = static_cast<uint32_t>((uint64_t{size} + cluster_bytes - 1) / cluster_bytes);
  auto chain = write_pointer_chain(volume, clusters);
  if (!chain) return chain.failure();

  uint16_t start = static_cast<uint16_t>(*chain);
  fat::store_u16(entry, fat::DIR_START_CLUSTER, start);
  fat::store_u16(entry, POINTER_SAVED_CLUSTER, start);
  fat::store_u32(entry, fat::DIR_FILE_SIZE, size);
  fat::store_u16(entry, fat::DIR_TIME, fat::pack_dos_time(options.timestamp));
  fat::store_u16(entry, fat::DIR_DATE, fat::pack_dos_date(options.timestamp));
  if (fat::write_directory_entry(volume, *found.entry, entry) != fat::DeviceStatus::OK) {
    return device_failure("write the POINTER entry");
  }
  return check_pointer(volume);
}

std::string describe(PointerState state) {
  switch (state) {
    case PointerState::MISSING: return "missing";
    case PointerState::READY: return "ready";
    case PointerState::LEFT_DIVERTED: return "left diverted";
    case PointerState::UNUSABLE: return "unusable";
  }
  return "unknown";
}

}  // namespace machine::prep
