// folioglyph and docpager in a web page: what the page's script calls. The
// page chooses an image (or the demo volume), a volume in it and a program,
// and starts runs one after another; each run builds a fresh machine on the
// volume, whose changes stay in the image's layer of changed sectors.
//
// Every call that reads the image waits for the page, so the page makes each
// of them as an asynchronous call, one at a time.

#include <emscripten.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "docpager/docpager.h"
#include "machine/bios/power_cut.h"
#include "machine/demo_image/embedded_demo_volume.h"
#include "machine/dos/change_set_writes.h"
#include "machine/dos/sector_gate.h"
#include "machine/dos/start_directory.h"
#include "machine/front/observed_dos.h"
#include "machine/front/program_end.h"
#include "machine/host/host_options.h"
#include "machine/journal/change_set.h"
#include "machine/journal/change_set_writer.h"
#include "machine/journal/journal_reader.h"
#include "machine/journal/journal_writer.h"
#include "machine/pc/machine.h"
#include "machine/prep/pointer_prep.h"
#include "machine/web/page_bridge.h"
#include "machine/web/page_front_end.h"
#include "machine/web/page_image.h"
#include "shell/program.h"

namespace {

enum class PageProgram : int { FOLIOGLYPH = 0, DOCPAGER = 1 };

// The undo journal of the runs on the chosen volume since it was chosen (or
// since the last run on the original), in the machine's memory file system:
// the page offers it beside the changed image, for folioprep undo.
constexpr const char* PAGE_JOURNAL_PATH = "/undo.journal";
constexpr const char* PAGE_COMMAND_LINE = "the web page";

struct Page {
  machine::web::PageImage image;
  // Every write since the original, as one change set (folioprep apply
  // writes it to the original); none when change_set_error says why not.
  std::unique_ptr<machine::journal::ChangeSetWriter> change_set;
  std::string change_set_error;
  std::string answer;         // the text the last call returned
  std::string last_error;     // why the last run could not start
  std::string sector_log;     // of the last run
  std::string journal_error;  // why the last run kept no journal; empty when it did
  bool ended_by_page = false;
};

Page& page() {
  static Page the_page;
  return the_page;
}

// The journal and the change set start again with the original.
void forget_journal() {
  std::remove(PAGE_JOURNAL_PATH);
  page().change_set.reset();
  page().change_set_error.clear();
}

// Both records of the page's writes: the undo journal (when there is one)
// first, then the change set, which keeps every write's new bytes too.
class PageRecords final : public machine::journal::WriteAheadJournal {
 public:
  PageRecords(machine::journal::WriteAheadJournal* journal,
              machine::journal::WriteAheadJournal* change_set)
      : journal_(journal), change_set_(change_set) {}
  bool wants_old_bytes(uint64_t sector) const override {
    return (journal_ != nullptr && journal_->wants_old_bytes(sector)) ||
           (change_set_ != nullptr && change_set_->wants_old_bytes(sector));
  }
  bool record(uint64_t sector, const uint8_t* old_bytes, const uint8_t* new_bytes) override {
    if (journal_ != nullptr && !journal_->record(sector, old_bytes, new_bytes)) return false;
    return change_set_ == nullptr || change_set_->record(sector, old_bytes, new_bytes);
  }
  bool make_durable() override { return journal_ == nullptr || journal_->make_durable(); }
  void handed_over(bool reached_image) override {
    if (journal_ != nullptr) journal_->handed_over(reached_image);
  }

 private:
  machine::journal::WriteAheadJournal* journal_;
  machine::journal::WriteAheadJournal* change_set_;
};

// The change set of the writes since the original, started with the first run.
machine::journal::ChangeSetWriter* page_change_set() {
  Page& state = page();
  if (!state.change_set_error.empty()) return nullptr;
  if (!state.change_set) {
    auto identity = machine::journal::identify_volume(state.image.volume());
    if (!identity) {
      state.change_set_error = identity.error();
      return nullptr;
    }
    state.change_set = machine::journal::ChangeSetWriter::in_memory(
        *identity, {static_cast<uint64_t>(std::time(nullptr)), "folioglyph", PAGE_COMMAND_LINE});
  }
  return state.change_set.get();
}

// True when POINTER is as the program leaves it after its own exit.
bool pointer_put_back(machine::fat::BlockDevice& device) {
  return machine::prep::pointer_signature_state(device) == machine::prep::PointerState::READY;
}

const char* answer(std::string text) {
  page().answer = std::move(text);
  return page().answer.c_str();
}

// A writer of the page's journal for one run of program, or none (the reason
// in journal_error): the run goes on without one.
std::unique_ptr<machine::journal::JournalWriter> prepare_journal(const char* program) {
  Page& state = page();
  auto writer = machine::journal::JournalWriter::prepare_for_run(
      PAGE_JOURNAL_PATH, state.image.volume(), "", program, PAGE_COMMAND_LINE);
  if (!writer) {
    state.journal_error = writer.error();
    return nullptr;
  }
  return std::move(writer.value());
}

int run_program(const char* program, platform::ProgramEntry entry,
                const machine::MachineConfig& config) {
  Page& state = page();
  // Made first, so that it outlives the machine whose writes it records.
  std::unique_ptr<machine::journal::JournalWriter> journal = prepare_journal(program);
  machine::MachineStart started = machine::Machine::on_volume(state.image.volume(), config);
  if (!started.machine) {
    state.last_error = started.error;
    return machine::host::EXIT_HOST_ERROR;
  }
  machine::Machine& pc = *started.machine;
  std::ostringstream log;
  pc.fat_drive()->gate().log().write_to(log);
  machine::journal::ChangeSetWriter* change_set = page_change_set();
  const uint64_t writes_before = change_set != nullptr ? change_set->writes() : 0;
  PageRecords records(journal.get(), change_set);
  pc.fat_drive()->gate().attach_journal(&records);

  machine::bios::BiosServices& bios = pc.bios();
  machine::web::PageFrontEnd front_end(bios);
  machine::front::ObservedDos observed_dos(pc.dos(), front_end);
  bios.attach_key_source(&front_end);
  bios.attach_observer(&front_end);
  bios.tick_clock().set_mode(machine::bios::ClockMode::REAL);
  platform::Platform platform{observed_dos, bios};
  const machine::front::ProgramEnd end = machine::front::run_to_end(entry, platform, bios.power());
  const int status = end.power_cut ? machine::host::EXIT_POWER_CUT : end.exit_code;
  bios.attach_observer(nullptr);
  bios.attach_key_source(nullptr);
  front_end.draw();
  // The run's last writes reach the volume before its journal is judged.
  pc.fat_drive()->hand_over_waiting_writes();
  state.ended_by_page = front_end.ended_by_page();
  state.sector_log = log.str();
  if (journal && !journal->error().empty()) state.journal_error = journal->error();
  // A change set holds only runs that left the volume in order.
  if (change_set != nullptr && change_set->writes() != writes_before &&
      (status == machine::host::EXIT_POWER_CUT || (journal && !journal->error().empty()) ||
       !pointer_put_back(state.image.volume()))) {
    state.change_set.reset();
    state.change_set_error =
        "a run since the original did not end through the program's exit with POINTER put back";
  }
  return status;
}

}  // namespace

extern "C" {

// Lays out the demo volume built in and hands its bytes to the page as "demo"; returns
// an error message, or "" when done.
EMSCRIPTEN_KEEPALIVE const char* folio_build_demo() {
  auto demo = machine::demo_image::embedded_demo_volume();
  if (!demo) return answer(demo.error());
  const std::vector<uint8_t>& bytes = demo->bytes();
  machine::web::hand_over_bytes("demo", 0, bytes.data(), static_cast<uint32_t>(bytes.size()));
  return answer({});
}

// The volumes in the page's image, one line each: partition number (0 for the
// whole image), type byte, first byte, size in bytes and, after a tab, why it
// cannot be used (empty when it can); or one line "error<TAB>message".
EMSCRIPTEN_KEEPALIVE const char* folio_look_at_image(double size_bytes) {
  const machine::web::ImageLayout layout =
      machine::web::look_at_image(static_cast<uint64_t>(size_bytes));
  if (!layout.error.empty()) return answer("error\t" + layout.error + "\n");
  std::string lines;
  for (const machine::web::VolumeInImage& volume : layout.volumes) {
    lines += std::to_string(volume.partition_number) + " " + std::to_string(volume.type) + " " +
             std::to_string(volume.first_byte) + " " + std::to_string(volume.size_bytes) + "\t" +
             volume.problem + "\n";
  }
  return answer(lines);
}

// Chooses the volume for the next runs, with no changes over it; returns a
// message, or "" when it can be used.
EMSCRIPTEN_KEEPALIVE const char* folio_open_image(double size_bytes, int partition_number) {
  forget_journal();
  return answer(page().image.open(static_cast<uint64_t>(size_bytes), partition_number));
}

// Runs one program (0 folioglyph, 1 docpager) on the chosen volume, on the
// original when on_original is set, in start_directory (a DOS path without
// drive). Returns the exit status as the host programs give it: the
// program's own (also when the page ended the run and it was led out), 2
// when the machine could not start (folio_last_error says why), 3 when the
// power was cut (a lead-out the program would not follow).
EMSCRIPTEN_KEEPALIVE int folio_run(int program, int on_original, const char* start_directory) {
  Page& state = page();
  state.last_error.clear();
  state.sector_log.clear();
  state.journal_error.clear();
  state.ended_by_page = false;
  if (!state.image.is_open()) {
    state.last_error = "no image is chosen";
    return machine::host::EXIT_HOST_ERROR;
  }
  if (on_original != 0) {
    state.image.forget_changes();
    forget_journal();
  }
  machine::MachineConfig config;
  // An empty field is the root, as the field starts out.
  if (*start_directory != '\0') {
    machine::dos::StartDirectory read = machine::dos::read_start_directory_text(start_directory);
    switch (read.problem) {
      case machine::dos::StartDirectoryProblem::HAS_DRIVE:
        state.last_error =
            "Start in takes a path without drive, not \"" + std::string(start_directory) + "\"";
        return machine::host::EXIT_HOST_ERROR;
      case machine::dos::StartDirectoryProblem::CLIMBS_ABOVE_ROOT:
        state.last_error =
            "Start in \"" + std::string(start_directory) + "\" climbs above the root directory";
        return machine::host::EXIT_HOST_ERROR;
      case machine::dos::StartDirectoryProblem::EMPTY:
      case machine::dos::StartDirectoryProblem::NONE:
        break;
    }
    config.start_directory = read.path;
  }
  if (static_cast<PageProgram>(program) == PageProgram::DOCPAGER) {
    return run_program("docpager", docpager::run, config);
  }
  return run_program("folioglyph", folioglyph::run, config);
}

EMSCRIPTEN_KEEPALIVE const char* folio_last_error() {
  return page().last_error.c_str();
}

// 1 when the last run was led out because the page ended it.
EMSCRIPTEN_KEEPALIVE int folio_ended_by_page() {
  return page().ended_by_page ? 1 : 0;
}

// The last run's sector log: one line per transfer, as --io-log writes it.
EMSCRIPTEN_KEEPALIVE const char* folio_sector_log() {
  return page().sector_log.c_str();
}

// Sectors the runs since the image was chosen (or since the last run on the
// original) wrote, and of those the ones that now differ from the original.
EMSCRIPTEN_KEEPALIVE double folio_written_sector_count() {
  return static_cast<double>(page().image.changed_sector_count());
}

EMSCRIPTEN_KEEPALIVE double folio_differing_sector_count() {
  return static_cast<double>(page().image.differing_sector_count());
}

// Why the last run kept no journal, or "".
EMSCRIPTEN_KEEPALIVE const char* folio_journal_error() {
  return page().journal_error.c_str();
}

// Hands the page the undo journal as "journal" and returns its size in bytes
// (0, handing nothing, when no run has written since the volume was chosen).
EMSCRIPTEN_KEEPALIVE double folio_hand_over_journal() {
  std::ifstream file(PAGE_JOURNAL_PATH, std::ios::binary);
  if (!file) return 0;
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                   std::istreambuf_iterator<char>()};
  if (bytes.empty()) return 0;
  machine::web::hand_over_bytes("journal", 0, bytes.data(), static_cast<uint32_t>(bytes.size()));
  return static_cast<double>(bytes.size());
}

// The runs of the journal not undone yet, all since the original: what
// folioprep undo must put back to give the original again.
EMSCRIPTEN_KEEPALIVE int folio_journal_run_count() {
  auto journal = machine::journal::read_journal(PAGE_JOURNAL_PATH);
  if (!journal) return 0;
  int runs = 0;
  for (const machine::journal::JournalRun& run : journal->runs) {
    if (!run.undone) ++runs;
  }
  return runs;
}

// Puts back one changed sector of a session the page kept (at offset in the
// whole image, as folio_hand_over_changes gave it); 1 when done.
EMSCRIPTEN_KEEPALIVE int folio_restore_change(double offset, const uint8_t* bytes, int length) {
  page().change_set.reset();
  page().change_set_error = "the page kept the session's changes, not its change set";
  return page().image.restore_change(static_cast<uint64_t>(offset), bytes,
                                     static_cast<uint32_t>(length))
             ? 1
             : 0;
}

// Puts back the undo journal of a session the page kept, as
// folio_hand_over_journal gave it; 1 when done.
EMSCRIPTEN_KEEPALIVE int folio_restore_journal(const uint8_t* bytes, int length) {
  std::ofstream file(PAGE_JOURNAL_PATH, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes), length);
  return file ? 1 : 0;
}

// Hands the page every changed sector as "changed" at its offset in the image.
EMSCRIPTEN_KEEPALIVE void folio_hand_over_changes() {
  page().image.hand_over_changes();
}

// Why the writes since the original have no change set, or "".
EMSCRIPTEN_KEEPALIVE const char* folio_change_set_error() {
  return page().change_set_error.c_str();
}

// Hands the page the change set of the writes since the original as
// "changeset" and returns its size (0, handing nothing, when there is none
// or nothing was written).
EMSCRIPTEN_KEEPALIVE double folio_hand_over_change_set() {
  const Page& state = page();
  if (!state.change_set || state.change_set->writes() == 0) return 0;
  const std::vector<uint8_t> bytes = state.change_set->encoded();
  machine::web::hand_over_bytes("changeset", 0, bytes.data(), static_cast<uint32_t>(bytes.size()));
  return static_cast<double>(bytes.size());
}

// Applies a change set to the chosen volume as folioprep apply does: refused
// unless every sector it writes holds what its run found there, then its
// writes in order, journaled, into the page's changes (which the page then
// saves into the file). Returns a message, or "" when applied. Waits for the page.
EMSCRIPTEN_KEEPALIVE const char* folio_apply_change_set(const uint8_t* bytes, int length) {
  Page& state = page();
  if (!state.image.is_open()) return answer("no image is chosen");
  if (state.image.changed_sector_count() != 0) {
    return answer(
        "the runs since the original are not saved: a change set is applied to the "
        "original (run again on the original first)");
  }
  auto change_set = machine::journal::parse_journal(std::vector<uint8_t>(bytes, bytes + length));
  if (!change_set) return answer("not a change set");
  auto writes = machine::journal::change_set_writes(*change_set);
  if (!writes) return answer(writes.error());
  auto against =
      machine::journal::compare_with_change_set(*change_set, *writes, state.image.volume());
  if (!against) return answer(against.error());
  if (*against == machine::journal::ImageAgainstChangeSet::APPLIED) {
    return answer("the image holds this change set already; nothing written");
  }
  forget_journal();
  state.journal_error.clear();
  std::unique_ptr<machine::journal::JournalWriter> journal = prepare_journal("folioprep");
  if (!journal) return answer("no undo journal: " + state.journal_error);
  PageRecords records(journal.get(), page_change_set());
  machine::MachineConfig config;
  machine::PowerSwitch power;
  machine::dos::SectorGate gate(state.image.volume(), config, power);
  gate.arm();
  gate.attach_journal(&records);
  const machine::dos::GateOutcome outcome = machine::dos::write_change_set(gate, *writes, true);
  if (!journal->error().empty()) {
    state.image.forget_changes();
    forget_journal();
    return answer(journal->error() + "; nothing written");
  }
  if (!outcome.ok()) {
    state.image.forget_changes();
    forget_journal();
    return answer("the change set could not be written");
  }
  return answer({});
}

}  // extern "C"
