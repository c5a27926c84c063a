#pragma once
// What each run of a journal changed, in words: per sector what it is, for a
// FAT sector the clusters whose links changed, and for a directory sector the
// entries that changed, before and after (short and long name, attributes,
// start cluster, size).

#include <string>

#include "machine/fat/block_device.h"
#include "machine/journal/journal_reader.h"

namespace machine::journal {

// image: the volume as it is now, or null. It names the files and
// directories that clusters belong to, and gives the bytes a run left in a
// sector that no later run wrote (while they are still there).
std::string describe_changes(const Journal& journal, fat::BlockDevice* image);

}  // namespace machine::journal
