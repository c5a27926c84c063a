#pragma once
// Keeps a scratch run's writes as a change set: the journal's format with
// the file kind of a change set, one run, and for every sector write its
// record (the old bytes at the run's first write of a sector) followed by
// the new bytes. Everything waits in memory; the file is written only by
// keep(), whole, under a temporary name in the same folder that is then
// renamed over FILE, so a run that ends otherwise leaves FILE as it was.
//
//   auto writer = ChangeSetWriter::prepare(path, device, image_name, run);
//   gate.attach_journal(writer->get());
//   ... the run ...
//   if (ended_in_order) status = writer->keep();

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "machine/fat/block_device.h"
#include "machine/fat/result.h"
#include "machine/journal/journal_format.h"
#include "machine/journal/write_ahead_journal.h"

namespace machine::journal {

class ChangeSetWriter final : public WriteAheadJournal {
 public:
  // The change set of a run on the volume on device (named volume_name in
  // messages); the temporary file is made now, so a folder that cannot take
  // it is refused before the run.
  static fat::Result<std::unique_ptr<ChangeSetWriter>> prepare(const std::string& path,
                                                               fat::BlockDevice& device,
                                                               const std::string& volume_name,
                                                               RunInfo run);
  // One that keeps the change set in memory only (encoded() gives its bytes).
  static std::unique_ptr<ChangeSetWriter> in_memory(const VolumeIdentity& volume, RunInfo run);
  ~ChangeSetWriter() override;
  ChangeSetWriter(const ChangeSetWriter&) = delete;
  ChangeSetWriter& operator=(const ChangeSetWriter&) = delete;

  bool wants_old_bytes(uint64_t sector) const override { return !recorded_.contains(sector); }
  bool record(uint64_t sector, const uint8_t* old_bytes, const uint8_t* new_bytes) override;
  // Nothing is written before keep().
  bool make_durable() override { return true; }

  // Writes the change set to its file; a failure names the file.
  fat::Status keep();
  // The change set's bytes as keep() writes them.
  std::vector<uint8_t> encoded() const;
  const std::string& path() const { return path_; }
  // Sector writes recorded so far.
  uint64_t writes() const { return writes_; }

 private:
  ChangeSetWriter(std::string path, std::string temporary_path, int descriptor,
                  const VolumeIdentity& volume, const RunInfo& run);

  std::string path_;
  std::string temporary_path_;  // removed unless keep() renamed it
  int descriptor_ = -1;
  uint32_t sector_bytes_ = 0;
  std::vector<uint8_t> bytes_;  // the header, then the batch without its commit
  size_t batch_start_ = 0;
  std::unordered_set<uint64_t> recorded_;
  uint64_t writes_ = 0;
};

}  // namespace machine::journal
