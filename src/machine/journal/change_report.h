#pragma once
// What each run of a journal changed, in words: per sector what it is, for a
// FAT sector the clusters whose links changed, and for a directory sector the
// entries that changed, before and after (short and long name, attributes,
// start cluster, size).

#include <string>

#include "machine/fat/block_device.h"
#include "machine/fat/result.h"
#include "machine/journal/journal_reader.h"

namespace machine::journal {

// image: the volume as it is now, or null. It names the files and
// directories that clusters belong to, and gives the bytes a run left in a
// sector that no later run wrote (while they are still there). A sector that
// no longer holds what the run left there is said to be changed since by
// another program, and what it holds now is decoded beside what the run found.
// A journal whose header describes no volume that can be decoded (another
// sector size, another file system, no layout at all) fails with one line.
fat::Result<std::string> describe_changes(const Journal& journal, fat::BlockDevice* image);

// The same for scripts, as JSON Lines: one object per run (its sectors, each
// with its state, changed links and entries), then one object for the
// journal (its format version, a torn tail, damage). docs/JOURNAL.md names
// the fields.
fat::Result<std::string> describe_changes_json(const Journal& journal, fat::BlockDevice* image);

// text as a JSON string, quotes included: '"' and '\\' escaped, control
// bytes as \u00XX, other bytes as they are.
std::string json_text(const std::string& text);

}  // namespace machine::journal
