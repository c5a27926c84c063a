/*
 * Builds and edits the contents of a FAT volume: files, directories, the label and raw directory
 * slots. A path is cut into parent and name by split_parent, and find_in looks up one component at
 * a time. Files and directories get their clusters first and their entry last through add_entry,
 * and the clusters are given back when the entry cannot be added. directories_ remembers the names
 * and the end of directories already read, so adding many entries does not reread them; methods
 * that change entries in another way call forget_directories first. A directory cluster below
 * FIRST_DATA_CLUSTER stands for the root, which has a fixed number of slots.
 */
#include "machine/image/volume_builder.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "machine/fat/boot_sector.h"
#include "machine/fat/bytes.h"
#include "machine/fat/directory_entry.h"
#include "machine/fat/names.h"

namespace machine::image {
namespace {

using fat::fail;

// Empty pieces are dropped, so "\A//B\" gives A and B, while "" and "\" give nothing, which
// callers take as the root. The pieces are views into path; split_parent depends on that to work
// out where the name starts.
std::vector<std::string_view> components_of(std::string_view path) {
  std::vector<std::string_view> components;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("\\/", start);
    // With no separator left, the last piece runs to the end of path, and start then passes
    // path.size() and ends the loop.
    if (end == std::string_view::npos) end = path.size();
    if (end > start) components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

std::string device_failure(const std::string& what, fat::DeviceStatus status) {
  return what + ": " + fat::describe(status);
}

// Builds the 32 bytes of a short entry from zeros, so fields not set here stay 0. The one
// timestamp serves as creation, access and last-write time; the access field has a date but no
// time.
DirectorySlot short_entry(const fat::ShortName& name, uint8_t attributes, uint32_t start_cluster,
                          uint32_t size_bytes, const fat::DosTimestamp& timestamp) {
  DirectorySlot slot{};
  std::memcpy(slot.data() + fat::DIR_NAME, name.data(), name.size());
  slot[fat::DIR_ATTRIBUTE] = attributes;
  const uint16_t date = fat::pack_dos_date(timestamp);
  const uint16_t time = fat::pack_dos_time(timestamp);
  fat::store_u16(slot.data(), fat::DIR_CREATION_TIME, time);
  fat::store_u16(slot.data(), fat::DIR_CREATION_DATE, date);
  fat::store_u16(slot.data(), fat::DIR_ACCESS_DATE, date);
  fat::store_u16(slot.data(), fat::DIR_TIME, time);
  fat::store_u16(slot.data(), fat::DIR_DATE, date);
  // The field takes 16 bits, which is enough for the cluster numbers of FAT12 and FAT16.
  fat::store_u16(slot.data(), fat::DIR_START_CLUSTER, static_cast<uint16_t>(start_cluster));
  fat::store_u32(slot.data(), fat::DIR_FILE_SIZE, size_bytes);
  return slot;
}

std::string shown(std::string_view name) {
  std::string text;
  text.reserve(name.size() + 2);
  text.push_back('"');
  text.append(name);
  text.push_back('"');
  return text;
}

}  // namespace

// The parent directory and the last component of a path. name points into the path given to
// split_parent and must not outlive it.
struct VolumeBuilder::ParentAndName {
  uint32_t directory_cluster = 0;
  std::string_view name;
};

fat::Result<VolumeBuilder> VolumeBuilder::format(fat::BlockDevice& device,
                                                 const VolumeLayout& layout) {
  fat::Status formatted = format_volume(device, layout);
  if (!formatted) return formatted.failure();
  // The new volume is mounted from the device, so the builder works with the geometry read back
  // from it and not with the layout.
  return open(device);
}

fat::Result<VolumeBuilder> VolumeBuilder::open(fat::BlockDevice& device) {
  fat::Result<fat::FatVolume> mounted = fat::FatVolume::mount(device);
  if (!mounted) return mounted.failure();
  return VolumeBuilder(std::move(mounted).value());
}

// Returns the first entry whose short or long name matches. Name pieces come before their short
// entry, so the loop gathers them on the way and compares only when it reaches the short one. A
// name that fits just one of the two forms is compared in that form alone.
fat::Result<EntryInfo> VolumeBuilder::find_in(uint32_t directory_cluster, std::string_view name) {
  const std::optional<fat::ShortName> wanted_short = fat::pack_short_name(name);
  const std::optional<std::u16string> wanted_long = long_name_from_utf8(name);
  fat::DirectoryCursor cursor(volume_, directory_cluster);
  LongNameReader long_names;
  uint32_t run_start = 0;
  while (cursor.next()) {
    const uint8_t* entry = cursor.entry();
    if (fat::is_end_entry(entry)) break;
    if (fat::is_long_name_entry(entry) && (entry[fat::LFN_ORDER] & fat::LFN_LAST_FLAG) != 0) {
      // The piece flagged as last is stored first, so its slot is where the entry begins. With
      // pieces in slots 5 and 6 and the short entry in slot 7, first_slot_index is 5 and
      // slot_index is 7.
      run_start = cursor.slot_index();
    }
    // Must come before the skips below, since the long-name pieces are themselves skipped there.
    long_names.feed(entry);
    if (fat::is_deleted_entry(entry) || fat::is_long_name_entry(entry) ||
        fat::is_volume_label_entry(entry)) {
      continue;
    }
    const bool short_match = wanted_short && std::equal(wanted_short->begin(), wanted_short->end(),
                                                        entry + fat::DIR_NAME);
    const bool long_match = wanted_long && !long_names.name().empty() &&
                            same_long_name(*wanted_long, long_names.name());
    if (!short_match && !long_match) continue;
    EntryInfo info;
    info.location = cursor.location();
    info.slot_index = cursor.slot_index();
    // Without a complete long name only the short slot belongs to the entry. Stray pieces in front
    // of it are left out, so delete_entry does not touch them.
    info.first_slot_index = long_names.name().empty() ? info.slot_index : run_start;
    info.directory_cluster = directory_cluster;
    std::memcpy(info.short_name.data(), entry + fat::DIR_NAME, fat::DIR_NAME_BYTES);
    info.long_name = long_names.name();
    info.attributes = entry[fat::DIR_ATTRIBUTE];
    info.start_cluster = fat::entry_start_cluster(entry);
    info.size_bytes = fat::entry_file_size(entry);
    return info;
  }
  // The loop ends both at the end of the directory and on a failed read; the status tells them
  // apart, so a read error is not reported as a missing name.
  if (cursor.status() != fat::DeviceStatus::OK) {
    return fail(device_failure("cannot read a directory", cursor.status()));
  }
  return fail("no entry " + shown(name));
}

// Walks from the root, one directory per component; a path without components gives the root
// itself.
fat::Result<uint32_t> VolumeBuilder::directory_cluster_of(std::string_view path) {
  uint32_t cluster = fat::ROOT_DIRECTORY_CLUSTER;
  for (std::string_view component : components_of(path)) {
    fat::Result<EntryInfo> found = find_in(cluster, component);
    if (!found) return found.failure();
    if ((found->attributes & fat::ATTR_DIRECTORY) == 0)
      return fail(shown(component) + " is not a directory");
    // An entry such as ".." may carry a number below the first data cluster when it leads to the
    // root. It is turned into the root's own number so that the walk can go on from there.
    cluster = found->start_cluster < fat::FIRST_DATA_CLUSTER ? fat::ROOT_DIRECTORY_CLUSTER
                                                             : found->start_cluster;
  }
  return cluster;
}

fat::Result<VolumeBuilder::ParentAndName> VolumeBuilder::split_parent(std::string_view path) {
  std::vector<std::string_view> components = components_of(path);
  if (components.empty()) return fail("the root directory has no entry of its own");
  const std::string_view name = components.back();
  // name is a view into path, so the distance between the two pointers is its offset. In
  // "\A\B.TXT" the name starts at 3 and the parent path is "\A\".
  const size_t name_start = static_cast<size_t>(name.data() - path.data());
  fat::Result<uint32_t> parent = directory_cluster_of(path.substr(0, name_start));
  if (!parent) return parent.failure();
  return ParentAndName{parent.value(), name};
}

fat::Result<EntryInfo> VolumeBuilder::find(std::string_view path) {
  fat::Result<ParentAndName> split = split_parent(path);
  if (!split) return split.failure();
  return find_in(split->directory_cluster, split->name);
}

// Gives the remembered index of a directory, reading the directory on first use. The pointer leads
// into directories_ and must not be used after that directory is erased from it.
fat::Result<VolumeBuilder::DirectoryIndex*> VolumeBuilder::directory_index(
    uint32_t directory_cluster) {
  auto known = directories_.find(directory_cluster);
  if (known != directories_.end()) return &known->second;
  DirectoryIndex index;
  fat::DirectoryCursor cursor(volume_, directory_cluster);
  LongNameReader long_names;
  while (cursor.next()) {
    const uint8_t* entry = cursor.entry();
    if (fat::is_end_entry(entry)) break;
    // Deleted slots count too, so new entries go after them and do not reuse them. In a directory
    // without an end entry this ends up one past its last slot.
    index.end_index = cursor.slot_index() + 1;
    long_names.feed(entry);
    if (fat::is_deleted_entry(entry) || fat::is_long_name_entry(entry) ||
        fat::is_volume_label_entry(entry)) {
      continue;
    }
    fat::ShortName existing;
    std::memcpy(existing.data(), entry + fat::DIR_NAME, existing.size());
    index.short_names.push_back(existing);
    // Pushed in step with short_names, so equal positions mean the same entry; an empty string
    // marks an entry without a long name.
    index.long_names.push_back(long_names.name());
  }
  // An index cut short by a read error is not kept, because a name missing from it could later be
  // added twice.
  if (cursor.status() != fat::DeviceStatus::OK) {
    return fail(device_failure("cannot read a directory", cursor.status()));
  }
  return &directories_.emplace(directory_cluster, std::move(index)).first->second;
}

// Settles both names of a new entry. With options.long_name set, name has to be a valid short name
// and both are used as given. Otherwise a name that packs as a short name is stored without a long
// one, and any other name becomes the long name with an alias made for it. long_name is an output;
// when it comes back empty, no long-name slots are needed.
fat::Result<fat::ShortName> VolumeBuilder::choose_short_name(const DirectoryIndex& directory,
                                                             std::string_view name,
                                                             const EntryOptions& options,
                                                             std::u16string& long_name) {
  std::optional<fat::ShortName> short_name = fat::pack_short_name(name);
  long_name.clear();
  if (!options.long_name.empty()) {
    if (!short_name) return fail(shown(name) + " is not a valid short name for the long name");
    std::optional<std::u16string> chosen = long_name_from_utf8(options.long_name);
    if (!chosen) return fail(shown(options.long_name) + " is not a valid long name");
    long_name = *chosen;
  } else if (!short_name) {
    std::optional<std::u16string> chosen = long_name_from_utf8(name);
    if (!chosen) return fail(shown(name) + " is neither a short name nor a valid long name");
    long_name = *chosen;
  }

  // Every name already in the directory, to refuse a duplicate and to number the alias.
  const std::vector<fat::ShortName>& short_names = directory.short_names;
  // Short names are compared with short names and long with long. When name is not a short name
  // there is no short name to compare yet; the alias made below avoids the taken ones by itself.
  const bool clash = (short_name && std::find(short_names.begin(), short_names.end(),
                                              *short_name) != short_names.end()) ||
                     (!long_name.empty() &&
                      std::any_of(directory.long_names.begin(), directory.long_names.end(),
                                  [&long_name](const std::u16string& existing) {
                                    return !existing.empty() && same_long_name(existing, long_name);
                                  }));
  if (clash) return fail(shown(name) + " already exists");
  if (short_name) return *short_name;
  return short_alias(long_name, [&short_names](const fat::ShortName& candidate) {
    return std::find(short_names.begin(), short_names.end(), candidate) != short_names.end();
  });
}

// Finds the sector and offset of a slot. With grow set, it first adds clusters until the directory
// reaches that slot; without it, a slot past the end is an error. With 2048-byte clusters, slot 64
// starts at byte 2048, so a directory of one cluster needs a second.
fat::Result<fat::DirectoryLocation> VolumeBuilder::slot_location(uint32_t directory_cluster,
                                                                 uint32_t slot_index, bool grow) {
  const fat::Geometry& geometry = volume_.geometry();
  const uint64_t offset = static_cast<uint64_t>(slot_index) * fat::DIR_ENTRY_BYTES;
  if (directory_cluster < fat::FIRST_DATA_CLUSTER) {
    // The root lies in a fixed area with no chain, so grow has no effect on it.
    if (slot_index >= geometry.root_entry_count) return fail("the root directory is full");
    return location_in(directory_cluster, {}, slot_index);
  }
  std::vector<uint32_t> clusters = volume_.chain_clusters(directory_cluster);
  const uint64_t cluster_index = offset / geometry.cluster_size_bytes;
  while (cluster_index >= clusters.size()) {
    // An empty chain has no last cluster to link a new one to, so it is refused even when growing
    // is allowed.
    if (!grow || clusters.empty())
      return fail("slot " + std::to_string(slot_index) + " lies past the directory");
    fat::ClusterAllocation added = volume_.allocate_cluster(clusters.back());
    if (!added.ok()) {
      return fail(added.outcome == fat::AllocationOutcome::DISK_FULL
                      ? std::string("the volume is full")
                      : device_failure("cannot grow the directory", added.device_status));
    }
    clusters.push_back(added.cluster);
  }
  return location_in(directory_cluster, clusters, slot_index);
}

std::vector<uint32_t> VolumeBuilder::directory_chain(uint32_t directory_cluster) const {
  if (directory_cluster < fat::FIRST_DATA_CLUSTER) return {};
  return volume_.chain_clusters(directory_cluster);
}

// Pure arithmetic with no check: clusters must already reach slot_index, while for the root the
// list is ignored. With 512-byte sectors and 2048-byte clusters, slot 90 is byte 2880: the second
// cluster, 832 bytes in, which is its second sector at offset 320.
fat::DirectoryLocation VolumeBuilder::location_in(uint32_t directory_cluster,
                                                  const std::vector<uint32_t>& clusters,
                                                  uint32_t slot_index) {
  const fat::Geometry& geometry = volume_.geometry();
  const uint64_t offset = static_cast<uint64_t>(slot_index) * fat::DIR_ENTRY_BYTES;
  if (directory_cluster < fat::FIRST_DATA_CLUSTER) {
    return fat::DirectoryLocation{geometry.first_root_sector + offset / geometry.bytes_per_sector,
                                  static_cast<uint32_t>(offset % geometry.bytes_per_sector)};
  }
  const uint64_t within = offset % geometry.cluster_size_bytes;
  return fat::DirectoryLocation{
      volume_.cluster_first_sector(clusters[offset / geometry.cluster_size_bytes]) +
          within / geometry.bytes_per_sector,
      static_cast<uint32_t>(within % geometry.bytes_per_sector)};
}

// Grows a directory other than the root when the slot lies past its last cluster.
fat::Status VolumeBuilder::write_slot(uint32_t directory_cluster, uint32_t slot_index,
                                      const uint8_t* bytes) {
  fat::Result<fat::DirectoryLocation> location = slot_location(directory_cluster, slot_index, true);
  if (!location) return location.failure();
  fat::DeviceStatus status = fat::write_directory_entry(volume_, location.value(), bytes);
  if (status != fat::DeviceStatus::OK)
    return fail(device_failure("cannot write a directory entry", status));
  return fat::success();
}

// Chooses the names, builds the long-name slots with the short entry behind them, and writes them
// at the directory's end. The clusters behind start_cluster belong to the caller, who has to free
// them when this fails.
fat::Result<EntryInfo> VolumeBuilder::add_entry(const ParentAndName& split, uint8_t attributes,
                                                uint32_t start_cluster, uint32_t size_bytes,
                                                const EntryOptions& options) {
  const uint32_t directory_cluster = split.directory_cluster;
  fat::Result<DirectoryIndex*> directory = directory_index(directory_cluster);
  if (!directory) return directory.failure();
  std::u16string long_name;
  fat::Result<fat::ShortName> short_name =
      choose_short_name(*directory.value(), split.name, options, long_name);
  if (!short_name) return short_name.failure();

  std::vector<DirectorySlot> slots;
  if (!long_name.empty()) slots = long_name_slots(long_name, short_name.value());
  slots.push_back(
      short_entry(short_name.value(), attributes, start_cluster, size_bytes, options.timestamp));

  // New entries go where the directory's entries end (its first end entry).
  const uint32_t end_index = directory.value()->end_index;
  // Tests the room for the whole set before the first write. A long name takes several slots, and
  // running out halfway would leave pieces without their short entry.
  if (directory_cluster < fat::FIRST_DATA_CLUSTER &&
      end_index + slots.size() > volume_.geometry().root_entry_count) {
    return fail("the root directory is full");
  }
  for (size_t index = 0; index < slots.size(); ++index) {
    fat::Status written = write_slot(directory_cluster, end_index + static_cast<uint32_t>(index),
                                     slots[index].data());
    if (!written) {
      // Some of the slots may have been written, so the remembered end can no longer be relied on
      // and the directory is read again next time.
      directories_.erase(directory_cluster);
      return written.failure();
    }
  }
  // The index stays right while the entries still end right after the new
  // ones: at an end entry or at the end of the directory. A slot in use
  // there (or one that cannot be read) is found by reading the directory
  // again next time.
  const uint32_t new_end = end_index + static_cast<uint32_t>(slots.size());
  // Fetched after the writes, which may have added clusters that location_in needs below.
  const std::vector<uint32_t> clusters = directory_chain(directory_cluster);
  if (entries_end_at(directory_cluster, clusters, new_end)) {
    directory.value()->end_index = new_end;
    // The new names join the index, so the next add sees them as duplicates without reading the
    // directory.
    directory.value()->short_names.push_back(short_name.value());
    directory.value()->long_names.push_back(long_name);
  } else {
    directories_.erase(directory_cluster);
  }
  EntryInfo info;
  // The short entry is the last slot written: with end_index 5 and two long-name pieces, new_end
  // is 8, the short entry is in slot 7 and the first piece in slot 5.
  info.slot_index = new_end - 1;
  info.first_slot_index = end_index;
  info.location = location_in(directory_cluster, clusters, info.slot_index);
  info.directory_cluster = directory_cluster;
  info.short_name = short_name.value();
  info.long_name = long_name;
  info.attributes = attributes;
  info.start_cluster = start_cluster;
  info.size_bytes = size_bytes;
  return info;
}

// Tells whether no entry follows the ones just written. A slot beyond the directory's size counts
// as the end; one that cannot be read does not, which makes add_entry drop its index.
bool VolumeBuilder::entries_end_at(uint32_t directory_cluster,
                                   const std::vector<uint32_t>& clusters, uint32_t slot_index) {
  const bool root = directory_cluster < fat::FIRST_DATA_CLUSTER;
  const uint64_t directory_slots =
      root ? volume_.geometry().root_entry_count
           : clusters.size() * volume_.cluster_size_bytes() / fat::DIR_ENTRY_BYTES;
  if (slot_index >= directory_slots) return true;
  uint8_t entry[fat::DIR_ENTRY_BYTES];
  return fat::read_directory_entry(volume_, location_in(directory_cluster, clusters, slot_index),
                                   entry) == fat::DeviceStatus::OK &&
         fat::is_end_entry(entry);
}

// Writes bytes into a new chain and returns its first cluster, or 0 for empty input, which takes
// no cluster. With 2048-byte clusters, 5000 bytes take three: two full ones, and a third with 904
// bytes followed by zeros.
fat::Result<uint32_t> VolumeBuilder::write_chain(const std::vector<uint8_t>& bytes) {
  const uint32_t cluster_bytes = volume_.cluster_size_bytes();
  uint32_t first = 0;
  uint32_t last = 0;
  std::vector<uint8_t> buffer(cluster_bytes);
  for (size_t done = 0; done < bytes.size(); done += cluster_bytes) {
    // last is 0 on the first pass, which starts a chain; after that each new cluster is linked
    // behind the one before it.
    fat::ClusterAllocation added = volume_.allocate_cluster(last);
    if (!added.ok()) {
      (void)volume_.free_chain(first);
      return fail(added.outcome == fat::AllocationOutcome::DISK_FULL
                      ? std::string("the volume is full")
                      : device_failure("cannot allocate a cluster", added.device_status));
    }
    const size_t piece = std::min<size_t>(cluster_bytes, bytes.size() - done);
    // The buffer is reused, so without this the tail of a short last piece would hold bytes of the
    // cluster before it.
    std::fill(buffer.begin(), buffer.end(), 0);
    std::memcpy(buffer.data(), bytes.data() + done, piece);
    fat::DeviceStatus status = volume_.write_cluster(added.cluster, buffer.data());
    // Set before the status is looked at, so a failed write of the very first cluster still frees
    // that cluster.
    if (first == 0) first = added.cluster;
    last = added.cluster;
    if (status != fat::DeviceStatus::OK) {
      (void)volume_.free_chain(first);
      return fail(device_failure("cannot write a file's data", status));
    }
  }
  return first;
}

fat::Result<EntryInfo> VolumeBuilder::add_file(std::string_view path,
                                               const std::vector<uint8_t>& bytes,
                                               const EntryOptions& options) {
  // The entry's size field has 32 bits; this check is what lets the cast below keep the full size.
  if (bytes.size() > 0xFFFFFFFFu) return fail("a file holds at most 4 GiB - 1 bytes");
  // Check the name before any cluster is taken.
  fat::Result<ParentAndName> split = split_parent(path);
  if (!split) return split.failure();
  fat::Result<uint32_t> start = write_chain(bytes);
  if (!start) return start.failure();
  const uint8_t attributes = options.attributes.value_or(fat::ATTR_ARCHIVE);
  fat::Result<EntryInfo> added =
      add_entry(*split, attributes, start.value(), static_cast<uint32_t>(bytes.size()), options);
  // A name that already exists or a full root shows up only in add_entry, after the data is
  // written, so the chain is given back here.
  if (!added) (void)volume_.free_chain(start.value());
  return added;
}

fat::Result<EntryInfo> VolumeBuilder::add_file(std::string_view path, std::string_view text,
                                               const EntryOptions& options) {
  // The characters go in as they are; line ends are not changed.
  return add_file(path, std::vector<uint8_t>(text.begin(), text.end()), options);
}

// Takes one cluster, writes "." and ".." into it and only then adds the entry to the parent, so
// the parent does not point to a directory without them. If any of these steps fails, the cluster
// is freed.
fat::Result<EntryInfo> VolumeBuilder::make_directory(std::string_view path,
                                                     const EntryOptions& options) {
  fat::Result<ParentAndName> split = split_parent(path);
  if (!split) return split.failure();
  fat::ClusterAllocation cluster = volume_.allocate_cluster(0);
  // A cluster freed earlier can be handed out again, and an index remembered under its number
  // would describe the old directory. Erasing a number that is not there does nothing.
  directories_.erase(cluster.cluster);  // a new directory there
  if (!cluster.ok()) {
    return fail(cluster.outcome == fat::AllocationOutcome::DISK_FULL
                    ? std::string("the volume is full")
                    : device_failure("cannot allocate a cluster", cluster.device_status));
  }
  // The directory bit is set whatever attributes the caller asks for.
  const uint8_t attributes =
      static_cast<uint8_t>(options.attributes.value_or(0) | fat::ATTR_DIRECTORY);
  const DirectorySlot dot = short_entry(fat::pack_short_name(".").value(), fat::ATTR_DIRECTORY,
                                        cluster.cluster, 0, options.timestamp);
  // For a parent that is the root this stores the root's number, which directory_cluster_of turns
  // back into the root when a path goes through "..".
  const DirectorySlot dot_dot = short_entry(fat::pack_short_name("..").value(), fat::ATTR_DIRECTORY,
                                            split->directory_cluster, 0, options.timestamp);
  fat::Status written = write_slot(cluster.cluster, 0, dot.data());
  if (written) written = write_slot(cluster.cluster, 1, dot_dot.data());
  fat::Result<EntryInfo> added = written
                                     ? add_entry(*split, attributes, cluster.cluster, 0, options)
                                     : fat::Result<EntryInfo>(written.failure());
  if (!added) (void)volume_.free_chain(cluster.cluster);
  return added;
}

// Marks the entry's slots as deleted and then frees its clusters. In that order, no live entry
// points to clusters that are already free.
fat::Status VolumeBuilder::delete_entry(std::string_view path) {
  // A remembered index would still list the deleted name and refuse to add it again.
  forget_directories();
  fat::Result<EntryInfo> found = find(path);
  if (!found) return found.failure();
  if ((found->attributes & fat::ATTR_DIRECTORY) != 0 &&
      found->start_cluster >= fat::FIRST_DATA_CLUSTER) {
    fat::DirectoryCursor cursor(volume_, found->start_cluster);
    while (cursor.next()) {
      const uint8_t* entry = cursor.entry();
      if (fat::is_end_entry(entry)) break;
      // Deleted slots and the "." and ".." entries do not count as contents; any other slot before
      // the end does, a long-name piece included.
      if (fat::is_deleted_entry(entry) || entry[fat::DIR_NAME] == '.') continue;
      return fail(shown(path) + " is a directory that is not empty");
    }
  }
  for (uint32_t slot = found->first_slot_index; slot <= found->slot_index; ++slot) {
    fat::Result<DirectorySlot> bytes = read_raw_slot_in(found->directory_cluster, slot);
    if (!bytes) return bytes.failure();
    // Only the first byte changes. The long-name pieces are marked along with the short entry, so
    // none stay behind without an owner.
    bytes.value()[fat::DIR_NAME] = fat::DIR_DELETED_MARK;
    fat::Status written = write_slot(found->directory_cluster, slot, bytes.value().data());
    if (!written) return written;
  }
  fat::DeviceStatus status = volume_.free_chain(found->start_cluster);
  if (status != fat::DeviceStatus::OK) return fail(device_failure("cannot free the chain", status));
  return fat::success();
}

fat::Status VolumeBuilder::set_attributes(std::string_view path, uint8_t attributes) {
  forget_directories();
  fat::Result<EntryInfo> found = find(path);
  if (!found) return found.failure();
  // find_in would take an entry with this combination for a piece of a long name and skip it, so
  // the file could no longer be found by its path.
  if ((attributes & fat::ATTR_LONG_NAME_MASK) == fat::ATTR_LONG_NAME) {
    return fail("those attributes would make the entry a long-name entry");
  }
  // Keeps a directory a directory when the caller leaves the bit out; without it, paths through
  // the directory would be refused.
  if ((found->attributes & fat::ATTR_DIRECTORY) != 0) attributes |= fat::ATTR_DIRECTORY;
  uint8_t entry[fat::DIR_ENTRY_BYTES];
  // The slot is read first so that its name, times, start cluster and size are written back
  // unchanged.
  fat::DeviceStatus status = fat::read_directory_entry(volume_, found->location, entry);
  if (status == fat::DeviceStatus::OK) {
    entry[fat::DIR_ATTRIBUTE] = attributes;
    status = fat::write_directory_entry(volume_, found->location, entry);
  }
  if (status != fat::DeviceStatus::OK)
    return fail(device_failure("cannot rewrite the entry", status));
  return fat::success();
}

// Stores the label in two places: the boot sector, when it has a field for it, and an entry in the
// root directory. An existing label entry is overwritten, so calling this again replaces the
// label.
fat::Result<EntryInfo> VolumeBuilder::add_volume_label(std::string_view label) {
  forget_directories();
  if (label.empty() || label.size() > fat::DIR_NAME_BYTES)
    return fail("a volume label has 1 to 11 characters");
  fat::ShortName packed;
  // The name field has a fixed width; shorter labels are filled up with spaces.
  packed.fill(' ');
  for (size_t index = 0; index < label.size(); ++index) {
    uint8_t byte = static_cast<uint8_t>(label[index]);
    if (byte >= 'a' && byte <= 'z') byte = static_cast<uint8_t>(byte - 'a' + 'A');
    // A space is let through inside a label, next to the characters a short name may have.
    if (byte != ' ' && !fat::is_short_name_character(byte))
      return fail(shown(label) + " is not a valid label");
    packed[index] = byte;
  }
  // The boot sector keeps a copy of the label.
  std::vector<uint8_t> boot_sector(volume_.bytes_per_sector());
  fat::DeviceStatus status = volume_.read_sectors(0, 1, boot_sector.data());
  // The label field is there only when this signature byte says so; without it those bytes may be
  // something else and are left alone.
  if (status == fat::DeviceStatus::OK &&
      boot_sector[fat::BPB_BOOT_SIGNATURE] == fat::EXTENDED_BOOT_SIGNATURE) {
    std::memcpy(boot_sector.data() + fat::BPB_VOLUME_LABEL, packed.data(), packed.size());
    status = volume_.write_sectors(0, 1, boot_sector.data());
  }
  if (status != fat::DeviceStatus::OK)
    return fail(device_failure("cannot write the boot sector", status));

  EntryInfo info;
  uint32_t end_index = 0;
  std::optional<uint32_t> existing;
  fat::DirectoryCursor cursor(volume_, fat::ROOT_DIRECTORY_CLUSTER);
  // The scan goes on after a label is found; end_index matters only when there is none, and then
  // the new entry goes right behind the last slot in use.
  while (cursor.next() && !fat::is_end_entry(cursor.entry())) {
    end_index = cursor.slot_index() + 1;
    const uint8_t* entry = cursor.entry();
    if (!existing && !fat::is_deleted_entry(entry) && fat::is_volume_label_entry(entry)) {
      existing = cursor.slot_index();
    }
  }
  info.slot_index = existing.value_or(end_index);
  info.first_slot_index = info.slot_index;
  const DirectorySlot slot = short_entry(packed, fat::ATTR_VOLUME_LABEL, 0, 0, DEFAULT_TIMESTAMP);
  fat::Status written = write_slot(fat::ROOT_DIRECTORY_CLUSTER, info.slot_index, slot.data());
  if (!written) return written.failure();
  // write_slot has just reached this same slot, so the location is there and value() can be taken
  // without a test.
  info.location = slot_location(fat::ROOT_DIRECTORY_CLUSTER, info.slot_index, false).value();
  info.short_name = packed;
  info.attributes = fat::ATTR_VOLUME_LABEL;
  return info;
}

fat::Status VolumeBuilder::write_raw_slot(std::string_view directory_path, uint32_t slot_index,
                                          const DirectorySlot& bytes) {
  return write_raw_slots(directory_path, slot_index, std::span<const DirectorySlot>(&bytes, 1));
}

// Copies slots into a directory as they are, without looking at what they mean. Changes are
// gathered per sector: with 512-byte sectors of 16 slots each, writing slots 10 to 20 reads and
// writes two sectors once each, not eleven times. After an error, sectors written earlier stay
// written.
fat::Status VolumeBuilder::write_raw_slots(std::string_view directory_path,
                                           uint32_t first_slot_index,
                                           std::span<const DirectorySlot> slots) {
  forget_directories();
  fat::Result<uint32_t> cluster = directory_cluster_of(directory_path);
  if (!cluster) return cluster.failure();
  // Comes after the path lookup, so a wrong path is reported even when there is nothing to write.
  if (slots.empty()) return fat::success();
  const uint32_t last_slot_index = first_slot_index + static_cast<uint32_t>(slots.size() - 1);
  // The sum wraps around in 32 bits: two slots from index 4294967295 would end at 0, which this
  // comparison catches.
  if (last_slot_index < first_slot_index) return fail("the slots run past the last slot index");
  // Grown to the last slot first; the clusters are taken in the same order.
  fat::Result<fat::DirectoryLocation> last = slot_location(cluster.value(), last_slot_index, true);
  if (!last) return last.failure();
  // Read after the growth, so the list covers each slot of the loop, as location_in requires.
  const std::vector<uint32_t> clusters = directory_chain(cluster.value());

  std::vector<uint8_t> sector(volume_.bytes_per_sector());
  std::optional<uint64_t> held;  // the sector in `sector`, changed and not yet written
  auto write_held = [&]() {
    return held ? volume_.write_sectors(*held, 1, sector.data()) : fat::DeviceStatus::OK;
  };
  for (size_t index = 0; index < slots.size(); ++index) {
    const uint32_t slot_index = first_slot_index + static_cast<uint32_t>(index);
    const fat::DirectoryLocation location = location_in(cluster.value(), clusters, slot_index);
    // True on the first pass too, because an empty held differs from any sector number. The old
    // sector has to be written before the read below overwrites the buffer.
    if (held != location.sector) {
      fat::DeviceStatus status = write_held();
      if (status == fat::DeviceStatus::OK)
        status = volume_.read_sectors(location.sector, 1, sector.data());
      if (status != fat::DeviceStatus::OK)
        return fail(device_failure("cannot write a directory entry", status));
      held = location.sector;
    }
    std::memcpy(sector.data() + location.offset_bytes, slots[index].data(), fat::DIR_ENTRY_BYTES);
  }
  // The last sector changed is still only in memory when the loop ends.
  fat::DeviceStatus status = write_held();
  if (status != fat::DeviceStatus::OK)
    return fail(device_failure("cannot write a directory entry", status));
  return fat::success();
}

fat::Result<DirectorySlot> VolumeBuilder::read_raw_slot(std::string_view directory_path,
                                                        uint32_t slot_index) {
  fat::Result<uint32_t> cluster = directory_cluster_of(directory_path);
  if (!cluster) return cluster.failure();
  return read_raw_slot_in(cluster.value(), slot_index);
}

// Does not grow the directory: reading past its end is an error and leaves the volume as it was.
fat::Result<DirectorySlot> VolumeBuilder::read_raw_slot_in(uint32_t directory_cluster,
                                                           uint32_t slot_index) {
  fat::Result<fat::DirectoryLocation> location =
      slot_location(directory_cluster, slot_index, false);
  if (!location) return location.failure();
  DirectorySlot bytes{};
  fat::DeviceStatus status = fat::read_directory_entry(volume_, location.value(), bytes.data());
  if (status != fat::DeviceStatus::OK)
    return fail(device_failure("cannot read a directory entry", status));
  return bytes;
}

// Makes the image file at the layout's full size and wraps it as a device with the layout's sector
// size. No file system is written here; VolumeBuilder::format does that on the device.
fat::Result<std::unique_ptr<fat::ImageFileDevice>> create_image_file(const std::string& path,
                                                                     const VolumeLayout& layout) {
  fat::Result<std::unique_ptr<fat::ImageFile>> file =
      fat::ImageFile::create(path, layout.size_bytes());
  if (!file) return file.failure();
  return std::make_unique<fat::ImageFileDevice>(std::move(file).value(), layout.bytes_per_sector);
}

}  // namespace machine::image
