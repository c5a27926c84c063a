#pragma once
// The promises a volume must keep after anything the program went through:
// the POINTER entry back on its own data, \POINTER reading the signature,
// fsck.fat -n finding nothing the program is to blame for, and every file
// that was there before read back unchanged through mtools.
//
//   Baseline before = take_baseline(image);
//   ... a run that is cut, then a restart that presses X ...
//   std::vector<std::string> problems = check_after_restart(before, cut_image, image, restart,
//   rules);

#include <optional>
#include <string>
#include <vector>

#include "reliability/program_run.h"
#include "reliability/volume_facts.h"
#include "reliability/volume_snapshot.h"

namespace reliability {

struct Baseline {
  std::string image_path;
  Bytes image;
  ImageLayout layout;
  PointerEntry pointer;
  FileTree tree;                   // through mtools (mcopy -s)
  std::vector<std::string> names;  // through mdir
  FileTree short_tree;             // read straight from the image (short_name_tree)
};

// Reads the volume as it is now; a volume without a ready POINTER file fails the test.
Baseline take_baseline(const std::string& image_path);

enum class OpenOutput : uint8_t {
  NONE,      // nothing was being written through a file handle
  MAY_LEAK,  // a file was being written when the power went: DOS leaves its clusters lost
};

struct SoundnessRules {
  // Tree paths that the command may change or add (a trailing "/" covers a
  // subtree); 8.3 names, so that they hold for both kinds of tree.
  std::vector<std::string> may_change;
  OpenOutput open_output = OpenOutput::NONE;
  // With MAY_LEAK: at most the clusters of the whole file being written.
  uint32_t max_lost_clusters = 0;
  // A directory cut part-way through being written over with entries at
  // other places: the entries of files that the new sectors overwrote and
  // the old ones no longer hold are gone, their clusters in no file, and
  // long names may have lost their short entries.
  bool may_drop_entries = false;
  // A FAT12 entry of a live chain that straddles two FAT sectors, rewritten
  // from an end mark to a link (the chain extended): between its two sector
  // writes it holds an end mark or a value past the volume, never a link, in
  // whichever order they come (one sector holds the new link's low bits, the
  // other the end mark's high ones). A cut there ends the chain past the
  // volume: fsck.fat's "out of range ... Setting to EOF" for this cluster
  // and mtools' refusal of the FAT are what it leaves, and nothing else; the
  // contents are still read here.
  std::optional<uint32_t> straddling_cluster = std::nullopt;
};

// The checks after a cut: `restart` is the run that started again on the
// cut image and pressed X (with Trace::ON), cut_image the bytes the cut left.
// Returns what is wrong, one line each; empty when the volume is sound.
std::vector<std::string> check_after_restart(const Baseline& before, const Bytes& cut_image,
                                             const std::string& image_path,
                                             const ProgramRun& restart,
                                             const SoundnessRules& rules);

// The checks once a fault is gone and the program has been left: the entry
// is own, fsck.fat -n is clean and the tree differs only where allowed. The
// names are compared through mdir and the contents as read from the image;
// with Mtools::COPY_EVERY_FILE every file is also copied out by mcopy.
enum class Mtools : uint8_t { NAMES, COPY_EVERY_FILE };
std::vector<std::string> check_volume_sound(const Baseline& before, const std::string& image_path,
                                            const SoundnessRules& rules,
                                            Mtools mtools = Mtools::NAMES);

// A directory written over in place, sector by sector, from its start: each
// sector must hold the finished result up to some point and what was there
// before from that point on (a sector past the old chain may still be zero).
// Returns what is wrong; empty when `now` is such a mix of `before` and `finished`.
std::vector<std::string> check_partial_overwrite(const Bytes& before, const Bytes& finished,
                                                 const Bytes& now, uint32_t sector_bytes);

// Joined for a failure message.
std::string join_lines(const std::vector<std::string>& lines);

}  // namespace reliability
