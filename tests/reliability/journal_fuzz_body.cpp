/*
 * Turns a string of input bytes into a damaged journal, an image and an undo request, runs the
 * undo and returns a list of the harm found, empty when there is none. A journal of two known runs
 * and the volume at each stage are built once and copied for each input. The copies are changed as
 * the input says, then the journal is parsed, summarised, reported on and undone through a device
 * that records the writes. The result is judged twice: against what the journal's own records say,
 * and, where neither journal nor image was altered, against the stored volumes.
 */
#include "reliability/journal_fuzz_body.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "machine/dos/sector_gate.h"
#include "machine/fat/bytes.h"
#include "machine/fat/memory_device.h"
#include "machine/image/volume_builder.h"
#include "machine/journal/change_report.h"
#include "machine/journal/journal_reader.h"
#include "machine/journal/journal_summary.h"
#include "machine/journal/journal_writer.h"
#include "machine/journal/undo.h"
#include "machine/bios/machine_config.h"
#include "machine/bios/power_cut.h"

namespace reliability::fuzz {
namespace {

namespace journal = machine::journal;
using machine::fat::DeviceStatus;
using machine::fat::MemoryDevice;
using Bytes = std::vector<uint8_t>;

// Images are cut into sectors and wrapped in devices with this size, so it must match the sector
// size of the layout that scenario() formats.
constexpr uint32_t SECTOR_BYTES = 512;
// mkstemp needs the six X at the end and overwrites them, which is why each TemporaryFile works on
// its own copy.
constexpr char TEMPORARY_NAME[] = "/tmp/folio-journal-fuzz-XXXXXX";
// One change is a 16-bit place, low byte first, a mask to XOR in, and a byte whose lowest bit
// picks the image (1) or the journal (0). The bytes 05 01 80 00 flip the top bit of journal byte
// 261, given a journal longer than that.
constexpr size_t CHANGE_BYTES = 4;
constexpr size_t MOST_CHANGES = 64;

// The order matters: two bits of the input are cast straight to this type, so the four values must
// remain 0 to 3.
enum class ImageState : uint8_t { AFTER_BOTH, AFTER_FIRST, BEFORE, AFTER_BOTH_CHANGED };

// A file that cannot be opened gives an empty vector, not an error.
Bytes file_bytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

bool put_file_bytes(const std::string& path, const Bytes& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

// A new empty file of its own, removed when done with.
struct TemporaryFile {
  TemporaryFile() {
    std::memcpy(name, TEMPORARY_NAME, sizeof name);
    const int descriptor = ::mkstemp(name);
    if (descriptor >= 0) ::close(descriptor);
  }
  ~TemporaryFile() { ::unlink(name); }
  char name[sizeof TEMPORARY_NAME];
};

struct Write {
  uint64_t sector;
  uint8_t fill;
};
// Run 1 and run 2 share sector 40; run 2 also rewrites the boot sector's last bytes.
const std::vector<Write> FIRST_RUN = {{40, 0x11}, {45, 0x12}, {60, 0x13}, {40, 0x14}};
// The fill given for sector 0 is not used, since journaled_run changes a single byte there. Sector
// 40 is written twice in run 1 and once here, so an undo must choose the right one of three old
// contents.
const std::vector<Write> SECOND_RUN = {{50, 0x21}, {40, 0x22}, {0, 0}, {70, 0x23}};

// The runs' journal and the volume before, between and after them; made once.
struct Scenario {
  Bytes before, after_first, after_both;
  Bytes journal_file;
  // One entry for each write, repeats included: 40 stands in three of the eight places and is
  // picked for image changes more often than the others.
  std::vector<uint64_t> sectors;  // that the runs wrote
};

void journaled_run(const std::string& path, MemoryDevice& disk, const std::vector<Write>& writes,
                   const char* name) {
  // A step that fails here aborts the process, because the checks would have no true volume to
  // compare with. The journal is attached before the first write so that it sees each of them, and
  // the writer is declared ahead of the gate that borrows it, so it outlives the gate.
  auto identity = journal::identify_volume(disk);
  auto writer = journal::JournalWriter::prepare(path, identity.value(), {1, name, name});
  if (!writer) std::abort();
  machine::MachineConfig config;
  machine::PowerSwitch power;
  machine::dos::SectorGate gate(disk, config, power);
  gate.arm();
  gate.attach_journal(writer->get());
  for (const Write& write : writes) {
    Bytes bytes(SECTOR_BYTES, write.fill);
    if (write.sector == 0) {
      (void)disk.read_sectors(0, 1, bytes.data());
      // The sector was read first and one byte is inverted, so the rest of the boot sector, with
      // the volume's layout, stays as it was.
      bytes[500] ^= 0xFF;
    }
    if (gate.write(write.sector, 1, bytes.data()).status != DeviceStatus::OK) std::abort();
  }
}

const Scenario& scenario() {
  // The snapshots must be taken in this order, as the same disk goes through both runs. The
  // journal file is read back after both writers are gone.
  static const Scenario made = [] {
    Scenario scenario;
    auto layout = machine::image::floppy_layout(machine::image::Floppy::SIZE_360K).value();
    MemoryDevice disk(layout.bytes_per_sector, layout.total_sectors);
    auto builder = machine::image::VolumeBuilder::format(disk, layout).value();
    (void)builder.add_file("\\A.TXT", "first file\r\n");
    scenario.before = disk.bytes();
    TemporaryFile temporary;
    const std::string path = temporary.name;
    journaled_run(path, disk, FIRST_RUN, "first");
    scenario.after_first = disk.bytes();
    journaled_run(path, disk, SECOND_RUN, "second");
    scenario.after_both = disk.bytes();
    scenario.journal_file = file_bytes(path);
    for (const auto* run : {&FIRST_RUN, &SECOND_RUN}) {
      for (const Write& write : *run) scenario.sectors.push_back(write.sector);
    }
    return scenario;
  }();
  return made;
}

// The header's checksum, each item's and each batch's commit, made to match the bytes again.
void remake_checksums(Bytes& file) {
  // Without matching sums, most changes would be caught by a checksum; remaking them lets altered
  // fields reach the checks behind it.
  if (file.size() < journal::HEADER_BYTES) return;
  Bytes header_sum;
  journal::append_u64(header_sum, journal::hash_bytes(file.data(), journal::HEADER_CHECKSUM));
  std::copy(header_sum.begin(), header_sum.end(), file.begin() + journal::HEADER_CHECKSUM);
  uint64_t batch_start = journal::HEADER_BYTES;
  for (uint64_t at = journal::HEADER_BYTES; at + journal::ITEM_PAYLOAD <= file.size();) {
    const uint32_t payload = machine::fat::load_u32(file.data(), at + journal::ITEM_PAYLOAD_BYTES);
    const uint64_t checked = journal::ITEM_PAYLOAD + uint64_t{payload};
    // The length may itself have been altered, so it is tested before use. At the first item that
    // is too long or passes the end the walk stops, and what follows keeps its old sums, since the
    // next item's start is unknown.
    if (payload > journal::MAX_ITEM_PAYLOAD_BYTES ||
        file.size() - at < checked + journal::ITEM_CHECKSUM_BYTES) {
      return;
    }
    const auto kind = static_cast<journal::ItemKind>(machine::fat::load_u32(file.data(), at));
    // A commit holds the length and hash of the batch before it. They are renewed before the
    // item's own checksum, which covers them, and after the sums of the batch's items, which the
    // hash covers. The exact payload size keeps the copy inside the item.
    if (kind == journal::ItemKind::COMMIT && payload == journal::COMMIT_PAYLOAD_BYTES) {
      Bytes fields;
      journal::append_u64(fields, at - batch_start);
      journal::append_u64(fields, journal::hash_bytes(file.data() + batch_start, at - batch_start));
      std::copy(fields.begin(), fields.end(),
                file.begin() + static_cast<long>(at + journal::ITEM_PAYLOAD +
                                                 journal::COMMIT_BATCH_BYTES));
    }
    Bytes sum;
    journal::append_u64(sum, journal::hash_bytes(file.data() + at, checked));
    std::copy(sum.begin(), sum.end(), file.begin() + static_cast<long>(at + checked));
    at += checked + journal::ITEM_CHECKSUM_BYTES;
    if (kind == journal::ItemKind::COMMIT) batch_start = at;
  }
}

// A device that keeps what was written to it.
class RecordingDevice final : public machine::fat::BlockDevice {
 public:
  explicit RecordingDevice(MemoryDevice& base) : base_(base) {}
  uint32_t sector_size_bytes() const override { return base_.sector_size_bytes(); }
  uint64_t sector_count() const override { return base_.sector_count(); }
  bool is_read_only() const override { return false; }
  DeviceStatus read_sectors(uint64_t first, uint32_t count, uint8_t* out) override {
    return base_.read_sectors(first, count, out);
  }
  DeviceStatus write_sectors(uint64_t first, uint32_t count, const uint8_t* in) override {
    // A write of several sectors is kept as single ones, so each can be looked up in the journal:
    // two sectors from 40 become entries for 40 and 41.
    for (uint32_t index = 0; index < count; ++index) {
      writes.emplace_back(first + index, Bytes(in + index * SECTOR_BYTES,
                                               in + (index + 1) * SECTOR_BYTES));
    }
    return base_.write_sectors(first, count, in);
  }
  std::vector<std::pair<uint64_t, Bytes>> writes;

 private:
  MemoryDevice& base_;
};

// The image undo must leave: every sector the chosen runs wrote holds what
// the oldest of them found there.
Bytes expected_image(const journal::Journal& read, const std::vector<uint32_t>& runs, Bytes image) {
  // Takes the image by value and patches the copy. For both runs, sector 40 gets what run 1 found
  // before its first write, not the 0x11 or 0x14 that later records hold.
  for (const journal::SectorHistory& history : journal::sector_histories(read, runs)) {
    std::copy(history.before.begin(), history.before.end(),
              image.begin() + static_cast<long>(history.sector * SECTOR_BYTES));
  }
  return image;
}

// Whether some record of the journal holds these bytes as the sector's old ones.
bool recorded_for(const journal::Journal& read, uint64_t sector, const Bytes& bytes) {
  // Looks through all runs, not just those asked for: this shows that the bytes came from the
  // journal, while expected_image shows that they were the right ones.
  for (const journal::JournalRun& run : read.runs) {
    for (const journal::SectorRecord& record : run.records) {
      if (record.sector == sector && record.old_bytes == bytes) return true;
    }
  }
  return false;
}

// Where the summary a run appends after says other than the whole read.
void check_summary(const Bytes& file, const machine::fat::Result<journal::Journal>& read,
                   size_t read_bytes, const journal::VolumeIdentity& volume,
                   std::vector<std::string>& harm) {
  // Serves the file from memory and returns a short count at its end. The offset must not pass the
  // end, or the unsigned subtraction would wrap.
  const journal::ReadJournalAt read_at = [&file](uint64_t offset, uint8_t* into,
                                                 size_t length) -> machine::fat::Result<size_t> {
    const size_t count = static_cast<size_t>(std::min<uint64_t>(length, file.size() - offset));
    if (count != 0) std::memcpy(into, file.data() + offset, count);
    return count;
  };
  const auto summary = journal::summarize_journal(file.size(), read_at, read_bytes);
  if (summary.ok() != read.ok()) {
    harm.push_back("the summary and the whole read disagree on whether it is a journal");
    return;
  }
  if (!read) {
    if (summary.error() != read.error()) harm.push_back("the summary fails with another message");
    return;
  }
  // The list sizes are compared first; the loops below index both sides and run only while
  // everything so far is equal.
  bool same = summary->format_version == read->format_version &&
              summary->change_set == read->change_set &&
              summary->valid_bytes == read->valid_bytes && summary->torn == read->torn &&
              summary->damage.size() == read->damage.size() &&
              summary->runs.size() == read->runs.size() &&
              journal::journal_belongs_to(*summary, volume) ==
                  journal::journal_belongs_to(*read, volume);
  for (size_t index = 0; same && index < read->damage.size(); ++index) {
    same = journal::damage_text(summary->damage[index]) == journal::damage_text(read->damage[index]);
  }
  for (size_t index = 0; same && index < read->runs.size(); ++index) {
    const journal::JournalRun& one = summary->runs[index];
    const journal::JournalRun& other = read->runs[index];
    same = one.program == other.program && one.command_line == other.command_line &&
           one.start_lost == other.start_lost && one.undone == other.undone;
  }
  if (!same) harm.push_back("the summary says other than the whole read");
}

}  // namespace

// Byte 0 holds the choices: bits 0-1 the run, bit 2 force, bits 3-4 the image state, bit 5 remade
// checksums, bit 6 a cut. Bytes 1-2 give the cut's length, and changes start at byte 3. A first
// byte of 0x0A asks for run 2, unforced, on the volume after run 1. Empty input counts as 0: the
// newest run on the volume after both.
std::vector<std::string> run_journal_input(const uint8_t* data, size_t size) {
  const Scenario& made = scenario();
  std::vector<std::string> harm;
  const uint8_t choice = size > 0 ? data[0] : 0;
  journal::UndoRequest request;
  switch (choice & 3) {
    case 1: request.run_number = 1; break;
    case 2: request.run_number = 2; break;
    case 3: request.all_runs = true; break;
    default: break;
  }
  request.force = (choice & 4) != 0;
  const auto state = static_cast<ImageState>((choice >> 3) & 3);
  Bytes image = state == ImageState::AFTER_FIRST ? made.after_first
                : state == ImageState::BEFORE    ? made.before
                                                 : made.after_both;
  Bytes file = made.journal_file;
  bool journal_changed = false;
  for (size_t at = 3, count = 0; at + CHANGE_BYTES <= size && count < MOST_CHANGES;
       at += CHANGE_BYTES, ++count) {
    const uint16_t place = static_cast<uint16_t>(data[at] | (data[at + 1] << 8));
    const uint8_t mask = data[at + 2];
    if ((data[at + 3] & 1) != 0 && state == ImageState::AFTER_BOTH_CHANGED) {
      // Place 0x0123 is 291: 291 % 8 = 3 picks the fourth entry, sector 40, and 291 >> 4 = 18
      // picks its byte 18. In the other states a change meant for the image is dropped, so those
      // images stay as the runs left them.
      const uint64_t sector = made.sectors[place % made.sectors.size()];
      image[sector * SECTOR_BYTES + (place >> 4) % SECTOR_BYTES] ^= mask;
    } else if ((data[at + 3] & 1) == 0) {
      file[place % file.size()] ^= mask;
      journal_changed = journal_changed || mask != 0;
    }
  }
  // Comes after the changes, whose sums it repairs, and before the cut, which must stay visible as
  // a cut. It does not count as a change, because sums remade over untouched bytes come out the
  // same.
  if ((choice & 0x20) != 0) remake_checksums(file);
  if ((choice & 0x40) != 0 && size >= 3) {
    // The modulus is one more than the size, so the length can be anything from 0 to the whole
    // file; the whole file is no change.
    const size_t length = (data[1] | (data[2] << 8)) % (file.size() + 1);
    journal_changed = journal_changed || length != file.size();
    file.resize(length);
  }

  TemporaryFile temporary;
  const std::string path = temporary.name;
  if (!put_file_bytes(path, file)) return {"cannot write the temporary journal"};
  const auto read = journal::parse_journal(file);
  MemoryDevice disk(SECTOR_BYTES, image);
  if (const auto volume = journal::identify_volume(disk)) {
    // The size of each read varies from 1 to 2041 bytes (data[1] = 255), so items fall across the
    // borders of reads in many ways.
    check_summary(file, read, size >= 2 ? 1 + data[1] * 8u : journal::SUMMARY_READ_BYTES, *volume,
                  harm);
  }
  if (read) {
    (void)journal::describe_changes(*read, nullptr);
    (void)journal::describe_changes(*read, &disk);
  }
  // Run 1 alone while run 2 holds sector 40; run 2 alone on the volume before both.
  const bool refusal_due =
      (state == ImageState::AFTER_BOTH && request.run_number == 1u) ||
      (state == ImageState::BEFORE && !request.all_runs && request.run_number != 1u);
  // With neither side altered the right outcome is known in advance, so an undo can be faulted for
  // refusing as well as for going ahead.
  const bool sound = !journal_changed && state != ImageState::AFTER_BOTH_CHANGED;
  RecordingDevice recording(disk);
  const auto outcome = journal::undo_runs(path, recording, request, 9);
  const Bytes file_after = file_bytes(path);

  // Holds for refusals and forced undos too, and is checked before the outcome is looked at.
  for (const auto& [sector, bytes] : recording.writes) {
    if (!read || !recorded_for(*read, sector, bytes)) {
      harm.push_back("undo wrote sector " + std::to_string(sector) +
                     " with bytes no record holds for it");
    }
  }
  if (!outcome) {
    if (disk.bytes() != image) harm.push_back("a refusal wrote the image: " + outcome.error());
    if (file_after != file) harm.push_back("a refusal changed the journal: " + outcome.error());
    if (sound && !refusal_due) {
      harm.push_back("a sound journal and image refused: " + outcome.error());
    }
    return harm;
  }
  if (!read) return {"undo of a journal that cannot be read"};
  if (sound && refusal_due && !request.force) {
    harm.push_back("undo went past a sector another run wrote since");
  }
  std::vector<uint32_t> runs;
  // The journal was parsed before the undo, so this is the number of runs at that time. Runs count
  // from 1, and with no number given the newest, number count, is meant.
  const auto count = static_cast<uint32_t>(read->runs.size());
  if (request.all_runs) {
    for (uint32_t number = 1; number <= count; ++number) runs.push_back(number);
  } else {
    runs.push_back(request.run_number.value_or(count));
  }
  if (disk.bytes() != expected_image(*read, runs, image)) {
    harm.push_back("undo left another image than its records make");
  }
  if (sound && !refusal_due) {
    // The truth: the volume as it was before the oldest run undone.
    const bool to_start = request.all_runs || request.run_number == 1u;
    // Compared with stored volumes, not with the journal's records, so a mistake shared by the
    // reader and the undo would still show. Run 2 alone must lead to the volume after run 1; run 1
    // alone, or both, to the one before.
    const Bytes& truth = to_start ? made.before : made.after_first;
    if (disk.bytes() != truth) {
      harm.push_back("undo of a sound journal did not give the volume back");
    }
  }
  return harm;
}

}  // namespace reliability::fuzz
