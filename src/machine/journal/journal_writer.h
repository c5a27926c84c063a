#pragma once
// Appends one run's undo records to a journal file, held (journal_file.h)
// from prepare() to the writer's end. A file prepare() made is removed again
// when the run recorded nothing (a run that writes nothing leaves no file); a
// torn tail left by a cut is cut off before the first record; make_durable()
// syncs (one fdatasync) whatever was appended since the last one.
//
//   auto writer = JournalWriter::prepare(path, identity, {now, "folioglyph", command_line});
//   if (!writer) report(writer.error());        // another volume's journal, say
//   gate.attach_journal(writer->get());

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "machine/fat/result.h"
#include "machine/journal/journal_file.h"
#include "machine/journal/journal_format.h"
#include "machine/journal/journal_reader.h"
#include "machine/journal/write_ahead_journal.h"

namespace machine::journal {

class JournalWriter final : public WriteAheadJournal {
 public:
  // Opens or makes the file at path and holds it; an existing one must be a
  // journal of this volume.
  static fat::Result<std::unique_ptr<JournalWriter>> prepare(const std::string& path,
                                                             const VolumeIdentity& volume,
                                                             RunInfo run);
  // The same for the volume on device and a run that starts now. A volume
  // that cannot be identified fails with the reason, after "VOLUME_NAME: "
  // where a name is given.
  static fat::Result<std::unique_ptr<JournalWriter>> prepare_for_run(
      const std::string& path, fat::BlockDevice& device, const std::string& volume_name,
      std::string program, std::string command_line);
  ~JournalWriter() override;
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  bool wants_old_bytes(uint64_t sector) const override { return !kept_.contains(sector); }
  bool record(uint64_t sector, const uint8_t* old_bytes, const uint8_t* new_bytes) override;
  bool make_durable() override;
  void handed_over(bool reached_image) override;

  // The first failure, as one line naming the file; empty while all is well.
  const std::string& error() const { return error_; }
  // The journal's data syncs so far: what the run's durability cost.
  uint64_t syncs() const { return syncs_; }

 private:
  JournalWriter(HeldJournal file, const VolumeIdentity& volume, RunInfo run, uint64_t keep_bytes,
                uint32_t run_number);
  bool start_run();
  bool failed(const std::string& what);
  bool append_failed(const std::string& what);

  HeldJournal file_;
  VolumeIdentity volume_;
  RunInfo run_;
  uint64_t keep_bytes_;  // the sound part of an existing journal; 0 for a new one
  uint32_t run_number_;  // this run's, from 1
  bool started_ = false;  // the run item and any cut of a torn tail are done
  uint64_t durable_bytes_ = 0;  // the file's length at the last sync
  std::vector<uint8_t> unwritten_;
  size_t batch_start_ = 0;  // where in unwritten_ the batch begins (after a new file's header)
  std::unordered_set<uint64_t> kept_;  // sectors whose old bytes this run recorded
  bool folder_sync_needed_ = false;    // a new file, whose name is not yet durable
  std::string error_;
  uint64_t syncs_ = 0;
};

// Appends "run N was undone (on this volume)" to the held journal, which is
// not damaged, and syncs it.
fat::Status append_undone(const HeldJournal& file, const Journal& journal,
                          const std::vector<uint32_t>& run_numbers, uint64_t time_seconds,
                          const VolumeIdentity& volume);

}  // namespace machine::journal
