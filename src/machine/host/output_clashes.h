#pragma once
// No output of a run may be one of its inputs or another of its outputs, nor
// write over a file that holds a volume, a partition table or an undo
// journal: one slip on the command line (an image name forgotten after
// --screen, a link to the image, the journal named twice) would otherwise
// destroy what the run was meant to read or to undo. Checked before anything
// is opened for writing; files are compared by device and inode after links
// are followed, and a file not made yet by the folder and name it would get.

#include <optional>
#include <string>
#include <vector>

#include "machine/host/host_options.h"

namespace machine::host {

// A file the run reads (or changes in place, as the image), named in a
// refusal by its role: "the image itself", "the key script".
struct RunInput {
  std::string role;
  std::string path;
  int descriptor = -1;  // when 0 or more, the open file (standard input) stands for path
};

// A file the run writes, named by its option ("--screen"). An undo journal
// is appended to, so an existing journal there is its own, not a clash.
struct RunOutput {
  std::string option;
  std::string path;
  bool appends_to_journal = false;
  bool replaces_change_set = false;  // an existing change set there is replaced
};

struct RunFiles {
  std::vector<RunInput> inputs;
  std::vector<RunOutput> outputs;
};

// The files of a host run as its options name them: the image, the key
// script, and --screen, --trace, --io-log, --journal and --changes.
RunFiles host_run_files(const HostOptions& options);

// The refusal of the first clash, one line, none when the files are apart:
//   --screen names the image itself (my.img)
//   --trace names the same file as --screen (out.txt)
//   --io-log names a file that holds a FAT volume (other.img)
std::optional<std::string> find_output_clash(const RunFiles& files);

}  // namespace machine::host
