#include "reliability/harm_oracle.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <set>

#include "machine/fat/boot_sector.h"

namespace reliability::fuzz {
namespace {

using machine::fat::Geometry;

constexpr uint32_t ENTRY_BYTES = 32;
constexpr uint32_t NAME_BYTES = 11;
constexpr uint8_t DELETED = 0xE5;
constexpr uint8_t ATTRIBUTE_LABEL = 0x08;  // also in every long-name piece
constexpr uint8_t ATTRIBUTE_DIRECTORY = 0x10;
// Where a POINTER entry keeps its own start cluster while the normal field names another one.
constexpr uint32_t SAVED_CLUSTER = 16;
constexpr uint32_t START_CLUSTER = 26;
constexpr uint32_t FILE_SIZE = 28;
// What the program's walk and the DOS view reach; deeper or longer is left unjudged.
constexpr uint32_t DEEPEST_LEVEL = 12;
constexpr uint32_t MOST_RECORDS = 20000;
constexpr size_t MOST_DIRECTORY_BYTES = 2u << 20;
// The program reads the root only as far as its root block reaches.
constexpr uint32_t PROGRAM_ROOT_ENTRIES = 1600;
// The first 70 characters end with MODIFY; the closing marks are not compared.
constexpr size_t SIGNATURE_COMPARED = 70;
constexpr char SIGNATURE[] =
    "\"Folioglyphometer\" indirect access to a Sub-Dir.  <<<<<< DO NOT MODIFY >>>>>>";

using Name = std::array<uint8_t, NAME_BYTES>;

uint16_t u16(const uint8_t* bytes, uint32_t offset) {
  return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

// One component packed as the program packs it: a dot moves to the
// extension, only the first 11 positions count.
Name packed(const std::string& component) {
  // NOTE.TXT becomes NOTE, four spaces, TXT. A dot always jumps to position 8, so a second dot
  // starts the extension again, and a ninth letter with no dot before it lands in the extension.
  // Case is kept, so lower-case letters match no upper-case entry.
  Name name;
  name.fill(' ');
  size_t at = 0;
  for (char c : component) {
    if (c == '.') {
      at = 8;
    } else if (at < NAME_BYTES) {
      name[at++] = static_cast<uint8_t>(c);
    } else {
      ++at;
    }
  }
  return name;
}

// Empty parts are dropped, so leading, trailing and doubled backslashes make no difference, and a
// lone backslash gives an empty list, which callers take as no target.
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

bool name_is(const uint8_t* entry, const Name& name) {
  return std::memcmp(entry, name.data(), NAME_BYTES) == 0;
}

// The volume before or after the run, read through the oracle's own FAT code.
class VolumeView {
 public:
  VolumeView(const SparseDisk& disk, const Geometry& geometry, bool original)
      : disk_(disk), geometry_(geometry), original_(original) {
    // The FAT is read once, as far as the cluster count needs, so next can index it for each
    // cluster in the data area. For 2,847 FAT12 clusters, 2,849 entries take 4,273 bytes, plus 2
    // so that the last two-byte read stays inside, which rounds up to 9 sectors of 512.
    const uint32_t entries = geometry.cluster_count + 2;
    const size_t fat_bytes =
        geometry.fat_type == machine::fat::FatType::FAT12 ? entries * 3 / 2 + 2 : entries * 2u;
    const uint32_t fat_sectors = static_cast<uint32_t>((fat_bytes + geometry.bytes_per_sector - 1) /
                                                       geometry.bytes_per_sector);
    fat_.resize(size_t{fat_sectors} * geometry.bytes_per_sector);
    for (uint32_t index = 0; index < fat_sectors; ++index) {
      read(geometry.reserved_sectors + index,
           fat_.data() + size_t{index} * geometry.bytes_per_sector);
    }
  }

  void read(uint64_t sector, uint8_t* out) const {
    if (original_) {
      disk_.read_original(sector, out);
    } else {
      disk_.read_current(sector, out);
    }
  }
  std::vector<uint8_t> sector(uint64_t number) const {
    std::vector<uint8_t> bytes(geometry_.bytes_per_sector);
    read(number, bytes.data());
    return bytes;
  }

  // Cluster numbers start at 2, so 100 clusters are 2 to 101. chain relies on this test to stop at
  // end marks, free links and bad ones, and to keep the indexes into seen_ and the FAT in range.
  bool in_data_area(uint32_t cluster) const {
    return cluster >= 2 && cluster < geometry_.cluster_count + 2;
  }
  uint32_t next(uint32_t cluster) const {
    if (geometry_.fat_type == machine::fat::FatType::FAT16) return u16(fat_.data(), cluster * 2);
    // Two FAT12 entries share three bytes: clusters 4 and 5 are read from bytes 6 and 7, the even
    // one taking the low 12 bits of its pair, the odd one the high 12.
    const uint16_t pair = u16(fat_.data(), cluster * 3 / 2);
    return (cluster & 1) != 0 ? pair >> 4 : pair & 0x0FFF;
  }
  // As DOS follows it: it ends at an end mark, a free or bad link, a link
  // outside the volume, or a loop.
  std::vector<uint32_t> chain(uint32_t start) const {
    std::vector<uint32_t> clusters;
    // One stamp per walk marks the clusters seen, so no walk clears a map.
    if (seen_.empty()) seen_.assign(geometry_.cluster_count + 2, 0);
    // Raised before the walk: the map starts as zeros, so stamp 1 finds nothing marked as seen
    // yet.
    ++stamp_;
    for (uint32_t cluster = start; in_data_area(cluster) && seen_[cluster] != stamp_;
         cluster = next(cluster)) {
      seen_[cluster] = stamp_;
      clusters.push_back(cluster);
    }
    return clusters;
  }
  std::vector<uint8_t> chain_bytes(uint32_t start, size_t most_bytes) const {
    std::vector<uint8_t> bytes;
    for (uint32_t cluster : chain(start)) {
      // Whole clusters are read and the surplus cut below; a 70-byte request still reads one
      // cluster, while a chain that ends early gives fewer bytes than asked.
      if (bytes.size() >= most_bytes) break;
      for (uint32_t index = 0; index < geometry_.sectors_per_cluster; ++index) {
        std::vector<uint8_t> one = sector(first_sector_of(cluster) + index);
        bytes.insert(bytes.end(), one.begin(), one.end());
      }
    }
    bytes.resize(std::min(bytes.size(), most_bytes));
    return bytes;
  }
  uint64_t first_sector_of(uint32_t cluster) const {
    // The cluster must be 2 or more, or the unsigned subtraction wraps. With two sectors per
    // cluster, cluster 5 starts 6 sectors into the data area.
    return geometry_.first_data_sector + uint64_t{cluster - 2} * geometry_.sectors_per_cluster;
  }
  std::vector<uint8_t> root() const {
    std::vector<uint8_t> bytes;
    for (uint32_t index = 0; index < geometry_.root_sector_count; ++index) {
      std::vector<uint8_t> one = sector(geometry_.first_root_sector + index);
      bytes.insert(bytes.end(), one.begin(), one.end());
    }
    bytes.resize(size_t{geometry_.root_entry_count} * ENTRY_BYTES);
    return bytes;
  }

 private:
  const SparseDisk& disk_;
  const Geometry& geometry_;
  bool original_;
  std::vector<uint8_t> fat_;
  mutable std::vector<uint32_t> seen_;
  mutable uint32_t stamp_ = 0;
};

// A file or directory DOS lists, with its chain.
struct Record {
  // Built from the raw 11-byte names, spaces included; it serves messages and is not matched
  // against the rules' paths.
  std::string path;
  std::vector<uint32_t> clusters;
  bool directory = false;
};

// DOS_VIEW: live entries only, each directory up to its first free entry.
// CHECKER_VIEW: live entries past a free one as well, as fsck.fat reads on
// (a new file in the free slot brings them into the DOS view).
enum class Listing : uint8_t { DOS_VIEW, CHECKER_VIEW };

void list_directory(const VolumeView& view, const std::vector<uint8_t>& bytes,
                    const std::string& path, uint32_t level, std::set<uint32_t>& entered,
                    std::vector<Record>& records, Listing listing) {
  for (size_t at = 0; at + ENTRY_BYTES <= bytes.size() && records.size() < MOST_RECORDS;
       at += ENTRY_BYTES) {
    const uint8_t* entry = &bytes[at];
    if (entry[0] == 0) {
      if (listing == Listing::DOS_VIEW) return;
      continue;
    }
    if (entry[0] == DELETED || entry[0] == '.' || (entry[11] & ATTRIBUTE_LABEL) != 0) continue;
    Record record;
    record.path = path + "\\" + std::string(reinterpret_cast<const char*>(entry), NAME_BYTES);
    const uint16_t start = u16(entry, START_CLUSTER);
    record.clusters = view.chain(start);
    record.directory = (entry[11] & ATTRIBUTE_DIRECTORY) != 0;
    records.push_back(record);
    if (record.directory && level < DEEPEST_LEVEL && view.in_data_area(start) &&
        entered.insert(start).second) {
      list_directory(view, view.chain_bytes(start, MOST_DIRECTORY_BYTES), record.path, level + 1,
                     entered, records, listing);
    }
  }
}

std::vector<Record> list_volume(const VolumeView& view, Listing listing = Listing::DOS_VIEW) {
  std::vector<Record> records;
  std::set<uint32_t> entered;
  list_directory(view, view.root(), "", 0, entered, records, listing);
  return records;
}

// The first cluster that two live chains share, as fsck.fat finds them
// ("... share clusters"), naming both; none when every chain is its own.
// The POINTER entry is left out: a run cut short leaves it diverted into a
// directory's chain, and the next start puts it back.
// A damaged entry's name may hold any byte: shown as "?" outside ASCII text.
std::string printable(std::string text) {
  for (char& character : text) {
    if (character < ' ' || character > '~') character = '?';
  }
  return text;
}

// Clusters for which `ignored` holds are not counted.
template <typename Ignored>
std::optional<std::string> shared_cluster(const std::vector<Record>& records,
                                          uint32_t cluster_count, Ignored ignored) {
  static const std::string POINTER_PATH = "\\POINTER    ";
  std::vector<uint32_t> holder(size_t{cluster_count} + 2, 0);
  for (size_t index = 0; index < records.size(); ++index) {
    if (records[index].path == POINTER_PATH) continue;
    for (uint32_t cluster : records[index].clusters) {
      if (ignored(cluster)) continue;
      if (holder[cluster] != 0) {
        return printable(records[holder[cluster] - 1].path) + " and " +
               printable(records[index].path) + " share cluster " + std::to_string(cluster);
      }
      holder[cluster] = static_cast<uint32_t>(index + 1);
    }
  }
  return std::nullopt;
}

// The first entry among directory bytes with the name, as the program's find_entry.
std::optional<size_t> find_raw(const std::vector<uint8_t>& bytes, const Name& name,
                               bool skip_labels) {
  // Goes on past free entries, so it can find an entry that the DOS view no longer reaches.
  for (size_t at = 0; at + ENTRY_BYTES <= bytes.size(); at += ENTRY_BYTES) {
    if (skip_labels && (bytes[at + 11] & ATTRIBUTE_LABEL) != 0) continue;
    if (name_is(&bytes[at], name)) return at;
  }
  return std::nullopt;
}

// The POINTER entry as the program's start-up finds it, and its own cluster.
struct PointerFacts {
  std::optional<size_t> root_position;  // byte offset in the root area
  uint32_t size = 0;
  uint16_t own_cluster = 0;
};

PointerFacts pointer_facts(const VolumeView& view, const std::vector<uint8_t>& root) {
  PointerFacts facts;
  std::vector<uint8_t> scanned(
      root.begin(), root.begin() + static_cast<long>(std::min<size_t>(
                                       root.size(), PROGRAM_ROOT_ENTRIES * ENTRY_BYTES)));
  facts.root_position = find_raw(scanned, packed("POINTER"), true);
  if (!facts.root_position) return facts;
  const uint8_t* entry = &root[*facts.root_position];
  facts.size = u16(entry, FILE_SIZE) | (uint32_t{u16(entry, FILE_SIZE + 2)} << 16);
  const uint16_t start = u16(entry, START_CLUSTER);
  const std::vector<uint8_t> first = view.chain_bytes(start, SIGNATURE_COMPARED);
  // With the signature at its start, the file the entry points at is POINTER itself. Otherwise the
  // entry is taken to point elsewhere, and POINTER's own cluster is read from the saved field.
  const bool signed_file = facts.size >= SIGNATURE_COMPARED && first.size() == SIGNATURE_COMPARED &&
                           std::memcmp(first.data(), SIGNATURE, SIGNATURE_COMPARED) == 0;
  facts.own_cluster = signed_file ? start : u16(entry, SAVED_CLUSTER);
  return facts;
}

// The start cluster of what a REPLACE or RESTORE of path writes over, as the
// program's walk reaches it; none for a target it must refuse.
std::optional<uint16_t> target_start(const VolumeView& view, const std::vector<uint8_t>& root,
                                     const PointerFacts& pointer, const std::string& path) {
  const std::vector<std::string> parts = components(path);
  if (parts.empty() || !pointer.root_position) return std::nullopt;
  std::vector<uint8_t> directory(
      root.begin(), root.begin() + static_cast<long>(std::min<size_t>(
                                       root.size(), PROGRAM_ROOT_ENTRIES * ENTRY_BYTES)));
  uint16_t start = 0;
  for (const std::string& part : parts) {
    std::optional<size_t> found = find_raw(directory, packed(part), false);
    if (!found || directory[*found] == DELETED) return std::nullopt;
    start = u16(&directory[*found], START_CLUSTER);
    // POINTER's size limits how much of a directory is seen: 2,048 bytes show 64 entries, and a
    // name behind them is not found.
    directory = view.chain_bytes(start, std::min<size_t>(pointer.size, MOST_DIRECTORY_BYTES));
  }
  // POINTER itself is no target, and neither is an empty file, whose start cluster is 0.
  if (start == pointer.own_cluster || !view.in_data_area(start)) return std::nullopt;
  return start;
}

// Where an output file is, by DOS's rules: its parent's clusters (none for
// the root) and its own chain.
struct OutputPlace {
  bool parent_found = false;
  bool parent_is_root = false;
  std::vector<uint32_t> parent_clusters;  // a sub-directory's chain
  Name name{};
  std::vector<uint32_t> clusters;
};

OutputPlace output_place(const VolumeView& view, const std::vector<uint8_t>& root,
                         const std::string& path) {
  OutputPlace place;
  std::vector<std::string> parts = components(path);
  if (parts.empty()) return place;
  place.name = packed(parts.back());
  std::vector<uint8_t> directory = root;
  place.parent_is_root = parts.size() == 1;
  auto live_entry = [](const std::vector<uint8_t>& bytes,
                       const Name& name) -> std::optional<size_t> {
    for (size_t at = 0; at + ENTRY_BYTES <= bytes.size(); at += ENTRY_BYTES) {
      if (bytes[at] == 0) return std::nullopt;
      if (bytes[at] == DELETED || (bytes[at + 11] & ATTRIBUTE_LABEL) != 0) continue;
      if (name_is(&bytes[at], name)) return at;
    }
    return std::nullopt;
  };
  for (size_t index = 0; index + 1 < parts.size(); ++index) {
    std::optional<size_t> found = live_entry(directory, packed(parts[index]));
    if (!found || (directory[*found + 11] & ATTRIBUTE_DIRECTORY) == 0) return place;
    const uint16_t parent_start = u16(&directory[*found], START_CLUSTER);
    place.parent_clusters = view.chain(parent_start);
    directory = view.chain_bytes(parent_start, MOST_DIRECTORY_BYTES);
  }
  place.parent_found = true;
  // No entry leaves clusters empty with parent_found still true: the state of an output the run
  // has yet to create.
  if (std::optional<size_t> found = live_entry(directory, place.name)) {
    place.clusters = view.chain(u16(&directory[*found], START_CLUSTER));
  }
  return place;
}

class HarmFinder {
 public:
  HarmFinder(const SparseDisk& disk, const Geometry& geometry, const HarmRules& rules,
             const RunFacts& facts)
      : disk_(disk),
        geometry_(geometry),
        rules_(rules),
        facts_(facts),
        before_(disk, geometry, true),
        after_(disk, geometry, false),
        root_before_(before_.root()),
        pointer_(pointer_facts(before_, root_before_)) {}

  std::vector<std::string> find() {
    if (disk_.guard_writes() != 0) harm("a write outside the partition window");
    if (disk_.out_of_range_writes() != 0) harm("a write past the end of the disk");
    check_absolute_writes();
    mark_clusters();
    check_shared_clusters();
    for (uint64_t sector : disk_.written_volume_sectors()) check_sector(sector);
    return harms_;
  }

 private:
  void harm(const std::string& what) {
    if (harms_.size() < 20) harms_.push_back(what);
  }

  void check_absolute_writes() {
    const uint64_t root_end = uint64_t{geometry_.first_root_sector} + geometry_.root_sector_count;
    for (const AbsoluteWrite& write : facts_.absolute_writes) {
      if (rules_.any_write_is_harm || write.first_sector < geometry_.first_root_sector ||
          write.first_sector + write.sector_count > root_end) {
        harm("an absolute write of " + std::to_string(write.sector_count) + " sector(s) at " +
             std::to_string(write.first_sector) + ", outside the root (sectors " +
             std::to_string(geometry_.first_root_sector) + "-" + std::to_string(root_end - 1) +
             ")");
      }
    }
  }

  // Two files that share clusters are what fsck.fat mends by truncating one:
  // a run must never join two chains where the volume had none joined.
  // A cluster the FAT called free is DOS's to give to a file that grows,
  // and an output's or a target's own chain is the run's to make, even where
  // a damaged entry's chain already ran through them (or through an entry
  // the DOS view does not list, which an output may replace): that sharing
  // was the volume's, not the run's. Both volumes are listed as fsck.fat
  // reads them.
  void check_shared_clusters() {
    if (shared_cluster(list_volume(before_, Listing::CHECKER_VIEW), geometry_.cluster_count,
                       [](uint32_t) { return false; })) {
      return;
    }
    auto the_runs_to_give = [this](uint32_t cluster) {
      return before_.next(cluster) == 0 || open_[cluster];
    };
    if (std::optional<std::string> shared =
            shared_cluster(list_volume(after_, Listing::CHECKER_VIEW), geometry_.cluster_count,
                           the_runs_to_give)) {
      harm("after the run " + *shared);
    }
  }

  // Which clusters must stay as they were, and which of them hold directories.
  void mark_clusters() {
    const size_t clusters = geometry_.cluster_count + 2;
    open_.assign(clusters, false);
    std::vector<bool>& open = open_;
    // The target's chain before the run, and after it: what REPLACE allocated past its end.
    for (const std::string& target : rules_.write_back_targets) {
      std::optional<uint16_t> start = target_start(before_, root_before_, pointer_, target);
      if (!start) continue;
      for (const VolumeView* view : {&before_, &after_}) {
        for (uint32_t cluster : view->chain(*start)) open[cluster] = true;
      }
    }
    const std::vector<uint8_t> root_after = after_.root();
    for (const std::string& output : rules_.outputs) {
      OutputPlace was = output_place(before_, root_before_, output);
      OutputPlace is = output_place(after_, root_after, output);
      for (const OutputPlace* place : {&was, &is}) {
        for (uint32_t cluster : place->clusters) open[cluster] = true;
      }
      if (was.parent_found) outputs_.push_back(was);
    }
    protected_.assign(clusters, false);
    directory_.assign(clusters, false);
    owner_.assign(clusters, std::string());
    for (const Record& record : list_volume(before_)) {
      const bool shares = std::any_of(record.clusters.begin(), record.clusters.end(),
                                      [&](uint32_t cluster) { return open[cluster]; });
      if (shares) continue;
      for (uint32_t cluster : record.clusters) {
        // A cluster the FAT calls free is DOS's to give to any file that grows.
        if (before_.next(cluster) == 0) continue;
        protected_[cluster] = true;
        owner_[cluster] = record.path;
        if (record.directory) directory_[cluster] = true;
      }
    }
  }

  void check_sector(uint64_t sector) {
    const std::vector<uint8_t> was = before_.sector(sector);
    const std::vector<uint8_t> is = after_.sector(sector);
    // Comes before the rules, so a sector written back with the same bytes is no harm, even for a
    // program that only reads.
    if (was == is) return;
    const std::string where = "sector " + std::to_string(sector);
    if (rules_.any_write_is_harm) return harm(where + " written by a program that only reads");
    if (sector < geometry_.reserved_sectors) return harm(where + " of the reserved area changed");
    if (sector < geometry_.first_root_sector) return;  // a FAT copy
    if (sector < geometry_.first_data_sector) return check_root_sector(sector, was, is);
    // With data from sector 33 and one sector per cluster, sector 36 is cluster 5.
    const uint64_t cluster =
        2 + (sector - geometry_.first_data_sector) / geometry_.sectors_per_cluster;
    // Sectors left over behind the last whole cluster belong to no file; returning here also keeps
    // the index below in range.
    if (cluster >= geometry_.cluster_count + 2) {
      return harm(where + ", past the last cluster, changed");
    }
    if (!protected_[cluster]) return;
    // A cluster of an output's directory (whatever else claims it too) may
    // take the output's entry.
    auto in_outputs_directory = [&](const OutputPlace& place) {
      return std::find(place.parent_clusters.begin(), place.parent_clusters.end(), cluster) !=
             place.parent_clusters.end();
    };
    const bool outputs_directory =
        std::any_of(outputs_.begin(), outputs_.end(), in_outputs_directory);
    if (!directory_[cluster] && !outputs_directory) {
      return harm(where + " (cluster " + std::to_string(cluster) + ") of " + owner_[cluster] +
                  " changed");
    }
    check_slots(where + " of directory " + owner_[cluster], was, is, in_outputs_directory);
  }

  void check_root_sector(uint64_t sector, const std::vector<uint8_t>& was,
                         const std::vector<uint8_t>& is) {
    const size_t sector_offset =
        size_t{static_cast<uint32_t>(sector - geometry_.first_root_sector)} *
        geometry_.bytes_per_sector;
    std::vector<uint8_t> was_kept = was;
    // The POINTER entry's start and saved clusters are the program's to set;
    // the rest of its entry too while a command was cut short.
    if (pointer_.root_position && *pointer_.root_position >= sector_offset &&
        *pointer_.root_position < sector_offset + was.size()) {
      // Permitted changes are copied from the new sector into was_kept, so check_slots finds them
      // equal. With 512-byte sectors, entry 17 of the root, at byte 544, sits at byte 32 of the
      // second root sector.
      const size_t at = *pointer_.root_position - sector_offset;
      for (uint32_t field : {SAVED_CLUSTER, START_CLUSTER}) {
        was_kept[at + field] = is[at + field];
        was_kept[at + field + 1] = is[at + field + 1];
      }
      if (!facts_.ended_at_exit) std::copy_n(is.begin() + at, ENTRY_BYTES, was_kept.begin() + at);
    }
    check_slots("root sector " + std::to_string(sector), was_kept, is,
                [](const OutputPlace& place) { return place.parent_is_root; });
  }

  // Each entry unchanged, or made into an output file's entry in a free,
  // deleted or same-named slot of the output's own directory.
  template <typename InOutputsDirectory>
  void check_slots(const std::string& where, const std::vector<uint8_t>& was,
                   const std::vector<uint8_t>& is, InOutputsDirectory in_outputs_directory) {
    for (size_t at = 0; at + ENTRY_BYTES <= was.size(); at += ENTRY_BYTES) {
      if (std::memcmp(&was[at], &is[at], ENTRY_BYTES) == 0) continue;
      const bool slot_free = was[at] == 0 || was[at] == DELETED;
      // All three must hold: the sector is in the output's directory, the new entry has the
      // output's name, and the old slot was free or had that same name. Another file's live entry
      // renamed into the output is therefore harm.
      const bool output_entry =
          std::any_of(outputs_.begin(), outputs_.end(), [&](const OutputPlace& place) {
            return in_outputs_directory(place) && name_is(&is[at], place.name) &&
                   (slot_free || name_is(&was[at], place.name));
          });
      if (!output_entry) {
        // The first bad entry ends the check, so a sector adds one line at most.
        return harm(where + ": the entry at byte " + std::to_string(at) + " changed");
      }
    }
  }

  const SparseDisk& disk_;
  const Geometry& geometry_;
  const HarmRules& rules_;
  const RunFacts& facts_;
  VolumeView before_;
  VolumeView after_;
  std::vector<uint8_t> root_before_;
  PointerFacts pointer_;
  std::vector<OutputPlace> outputs_;
  // The chains of the targets and outputs, before the run and after it.
  std::vector<bool> open_;
  std::vector<bool> protected_;
  std::vector<bool> directory_;
  std::vector<std::string> owner_;  // the path of a protected cluster's file
  std::vector<std::string> harms_;
};

}  // namespace

std::vector<std::string> find_harm(const SparseDisk& disk, const HarmRules& rules,
                                   const RunFacts& facts) {
  std::vector<uint8_t> boot(disk.sector_size_bytes());
  // The old boot sector is used, so a run that overwrote sector 0 is still judged by the volume it
  // started with.
  disk.read_original(0, boot.data());
  machine::fat::Result<Geometry> geometry = machine::fat::parse_boot_sector(boot.data());
  // Reported as harm instead of an empty list, so an unusable volume cannot pass as an unharmed
  // one.
  if (!geometry) return {"the volume's boot sector does not describe a volume"};
  return HarmFinder(disk, *geometry, rules, facts).find();
}

}  // namespace reliability::fuzz
