#pragma once
// The journal file, held for the whole of one use: opened once, the last
// component never followed as a symbolic link, checked through the open
// descriptor, and under flock until it is let go, so that a run, an undo and
// a report never meet in one journal. Nothing opens the journal by name again
// while it is held.
//
//   auto held = HeldJournal::hold(path, JournalUse::UNDO);
//   if (!held) return held.failure();          // in use, a link, no such file
//   auto journal = read_journal(*held);

#include <cstdint>
#include <string>
#include <vector>

#include "machine/fat/result.h"
#include "machine/journal/journal_reader.h"

namespace machine::journal {

enum class JournalUse {
  RUN,      // a run that may write: made when missing, held exclusively
  UNDO,     // folioprep undo: must exist, held exclusively
  CHANGES,  // folioprep changes: must exist, read only, shared with other reports
};

class HeldJournal {
 public:
  // Opens (for a run, creates) the journal at path and locks it without
  // waiting. Fails with one line naming the path: in use, a symbolic link,
  // not a regular file, a folder that does not exist.
  static fat::Result<HeldJournal> hold(const std::string& path, JournalUse use);
  ~HeldJournal();
  HeldJournal(HeldJournal&& other) noexcept;
  HeldJournal& operator=(HeldJournal&& other) = delete;
  HeldJournal(const HeldJournal&) = delete;
  HeldJournal& operator=(const HeldJournal&) = delete;

  int descriptor() const { return descriptor_; }
  const std::string& path() const { return path_; }
  // True when this hold made the file (it was not there before).
  bool created() const { return created_; }
  // The file's length now.
  fat::Result<uint64_t> file_bytes() const;
  // Every byte of the file, read through the descriptor.
  fat::Result<std::vector<uint8_t>> read_all() const;
  // Up to length bytes at offset; fewer only where the file ends. A failure
  // says why without the path, which the caller adds.
  fat::Result<size_t> read_at(uint64_t offset, uint8_t* into, size_t length) const;
  // Removes the file this hold made when it is still empty and its name
  // still names it; then lets it go. Anything else is left as it is.
  void remove_if_unused();

 private:
  HeldJournal(std::string path, int descriptor, bool created)
      : path_(std::move(path)), descriptor_(descriptor), created_(created) {}

  std::string path_;
  int descriptor_ = -1;
  bool created_ = false;
};

// The held journal's contents (one-line failures name the path).
fat::Result<Journal> read_journal(const HeldJournal& held);

}  // namespace machine::journal
