/*
 * Takes one program run from its set-up to its exit status. Session::prepare has to succeed before
 * run: it makes the StopRequest, gets the keys or the terminal, opens the output files, and only
 * then attaches its key source and observer to the BIOS. run calls the program, gives the terminal
 * back, works out from the StopRequest and the key source how the run ended, and writes the files
 * by that ending. run_session joins the two and turns errors and endings into lines on standard
 * error.
 */
#include "machine/front/session.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <utility>
#include <vector>

#include "machine/bios/power_cut.h"
#include "machine/front/exit_status.h"
#include "machine/front/key_script.h"
#include "machine/front/observed_dos.h"
#include "machine/front/program_end.h"
#include "machine/front/watched_input.h"

namespace machine::front {
namespace {

// Headless, a signal that comes during a long command is taken at every so
// many service calls (the terminal front end looks at its own pace).
constexpr uint32_t CALLS_PER_LOOK = 256;

// One watch serves both the BIOS, as its observer, and the ObservedDos, so prepare gives them a
// single shared count. The first look comes at call 256. The count may wrap: 2^32 is a multiple of
// 256, so the spacing stays even.
class HeadlessStopWatch : public bios::ServiceObserver {
 public:
  HeadlessStopWatch(StopRequest& stop, PowerSwitch& power) : stop_(stop), power_(power) {}
  void service_called() override {
    if (++calls_ % CALLS_PER_LOOK == 0) stop_.collect(power_);
  }

 private:
  StopRequest& stop_;
  PowerSwitch& power_;
  uint32_t calls_ = 0;
};

// What ends a line about a stopped run, of the POINTER entry: after a
// lead-out, whether it was put back; after a power cut, only an entry left
// diverted is worth a word.
enum class LeftBy : uint8_t { LEAD_OUT, POWER_CUT };

// The result is a tail for end_message to append, so it brings its own punctuation. LEFT_DIVERTED
// gives "; POINTER left diverted, the next start repairs it" after a lead-out and ", POINTER left
// diverted; the next start repairs it" after a power cut.
std::string pointer_note(PointerAfterRun pointer, LeftBy left_by) {
  const bool led_out = left_by == LeftBy::LEAD_OUT;
  constexpr std::string_view LEFT_DIVERTED = "POINTER left diverted";
  constexpr std::string_view REPAIRED_NEXT = "the next start repairs it";
  switch (pointer) {
    case PointerAfterRun::PUT_BACK:
      return led_out ? "; POINTER put back" : "";
    case PointerAfterRun::LEFT_DIVERTED:
      return led_out ? "; " + std::string(LEFT_DIVERTED) + ", " + std::string(REPAIRED_NEXT)
                     : ", " + std::string(LEFT_DIVERTED) + "; " + std::string(REPAIRED_NEXT);
    case PointerAfterRun::NOT_TOLD:
      break;
  }
  return "";
}

// The rows of the screen down to its last one with text, trailing blanks
// trimmed, each ended by a new line: what stays above the shell's prompt.
std::string text_left_on_screen(const ScreenSnapshot& screen) {
  std::string text;
  // Blank rows are held back until a row with text follows, so those above the first text and
  // below the last are dropped. Rows "", "A", "", "B", "" give "A", one empty line and "B".
  std::string blank_rows;
  for (uint8_t row = 0; row < platform::SCREEN_ROWS; ++row) {
    std::string line = row_glyphs(screen, row);
    // In a row of blanks only, the search gives npos, and npos + 1 is 0, so the whole line is
    // erased.
    line.erase(line.find_last_not_of(' ') + 1);
    if (line.empty()) {
      if (!text.empty()) blank_rows += '\n';
      continue;
    }
    text += blank_rows + line + '\n';
    blank_rows.clear();
  }
  return text;
}

}  // namespace

std::string end_message(std::string_view program_name, const RunEnding& ending,
                        PointerAfterRun pointer) {
  const std::string name(program_name);
  const std::string signal = signal_name(ending.signal_number);
  const std::string diverted = pointer_note(pointer, LeftBy::POWER_CUT);
  switch (ending.end) {
    case RunEnd::EXIT:
      return "";
    case RunEnd::SIGNAL:
      return name + ": stopped by " + signal + pointer_note(pointer, LeftBy::LEAD_OUT);
    case RunEnd::SCRIPT_ENDED:
      return name +
             ": the key script ended while the program waited for a key: stopped as a power cut" +
             diverted;
    case RunEnd::POWER_CUT:
      break;
  }
  // Without a signal the cut came from the machine itself, and the run ends without a line. With
  // one, cut_at_once tells a second signal from a lead-out that ran to its limit or was otherwise
  // cut short.
  if (ending.signal_number == 0) return "";
  if (ending.cut_at_once) {
    return name + ": a second signal came while the run was being ended after " + signal +
           ": stopped at once as a power cut" + diverted;
  }
  return name + ": stopped by " + signal +
         ", but the program did not leave at its key reads: stopped as a power cut" + diverted;
}

Session::Session(SessionConfig options, bios::BiosServices& bios, platform::Dos& dos)
    : options_(std::move(options)), bios_(bios), dos_(dos) {}

// The BIOS was given plain pointers to objects this session owns. They are taken back here, before
// the members are destroyed; run detaches only the observer, so the key source stays attached
// until now.
Session::~Session() {
  bios_.attach_key_source(nullptr);
  bios_.attach_observer(nullptr);
}

std::optional<std::string> Session::prepare(std::istream& standard_input,
                                            int standard_input_descriptor) {
  if (!options_.headless() && options_.trace_path) {
    return "--trace needs --keys: a trace is written only by a run with a key script";
  }
  std::vector<platform::KeyWord> keys;
  // Held from here on: a signal while a script still comes through a pipe
  // ends the run at its first key wait.
  stop_ = std::make_unique<StopRequest>();
  if (options_.headless()) {
    LoadedKeyScript script;
    // Reading the descriptor lets the wait watch standard input and the stop descriptor together,
    // so a signal can end it while a pipe is still open.
    if (*options_.keys_path == "-" && standard_input_descriptor >= 0) {
      const WatchedRead read =
          read_until_end_or_stop(standard_input_descriptor, stop_->descriptor());
      if (read.stopped) {
        // The number is copied out before stop_ goes, because run_session needs it afterwards for
        // the exit status.
        signal_before_run_ = stop_->take_waiting_signal();
        stop_->keep_held();
        stop_.reset();
        return "stopped by " + signal_name(signal_before_run_) +
               " while the key script was still being read";
      }
      if (read.error != 0) {
        stop_.reset();
        return "cannot read the key script " + std::string(STANDARD_INPUT_NAME) + ": " +
               std::strerror(read.error);
      }
      script = key_script_from_text(std::string(STANDARD_INPUT_NAME), read.text);
    } else {
      script = load_key_script(*options_.keys_path, standard_input);
    }
    if (!script.ok()) {
      stop_.reset();
      return script.error;
    }
    keys = std::move(script.keys);
  } else {
    terminal_ = std::make_unique<TerminalFrontEnd>(bios_, *stop_);
    if (auto error = terminal_->start()) {
      // The terminal front end refers to *stop_, so it has to go first. The order of the members
      // in the class gives the same order on destruction.
      terminal_.reset();
      stop_.reset();
      return error;
    }
  }
  // The files come last, so that a failure before them leaves none behind.
  if (auto error = open_output_files()) {
    terminal_.reset();
    stop_.reset();
    return error;
  }

  if (options_.headless()) {
    if (trace_file_.is_open()) trace_ = std::make_unique<TraceWriter>(trace_file_);
    // trace_ may be null here, when no trace was asked for. The source keeps the pointers to
    // trace_ and stop_, and both are declared before it in the class, so they outlive it.
    scripted_ = std::make_unique<ScriptedKeySource>(std::move(keys), bios_, trace_.get(),
                                                    stop_.get(), options_.raised_signals);
    stop_watch_ = std::make_unique<HeadlessStopWatch>(*stop_, bios_.power());
    observed_dos_ = std::make_unique<ObservedDos>(dos_, *stop_watch_);
    bios_.attach_key_source(scripted_.get());
    bios_.attach_observer(stop_watch_.get());
    bios_.tick_clock().set_mode(bios::ClockMode::VIRTUAL);
  } else {
    observed_dos_ = std::make_unique<ObservedDos>(dos_, *terminal_);
    bios_.attach_key_source(terminal_.get());
    bios_.attach_observer(terminal_.get());
    bios_.tick_clock().set_mode(bios::ClockMode::REAL);
  }
  // Set last: after a failed prepare, run returns EXIT_HOST_ERROR without calling the program.
  prepared_ = true;
  return std::nullopt;
}

std::optional<std::string> Session::open_output_files() {
  if (options_.trace_path) {
    trace_file_.open(*options_.trace_path, std::ios::binary | std::ios::trunc);
    if (!trace_file_) return "cannot write the trace file " + *options_.trace_path;
  }
  if (options_.screen_path) {
    screen_file_.open(*options_.screen_path, std::ios::binary | std::ios::trunc);
    if (!screen_file_) {
      // The trace file was already created, so it is closed and removed to leave nothing behind.
      // An error of the removal is ignored, since the screen file's failure is the one to report.
      if (trace_file_.is_open()) {
        trace_file_.close();
        std::error_code ignored;
        std::filesystem::remove(*options_.trace_path, ignored);
      }
      return "cannot write the screen file " + *options_.screen_path;
    }
  }
  return std::nullopt;
}

int Session::run(platform::ProgramEntry entry) {
  if (!prepared_) return EXIT_HOST_ERROR;
  platform::Platform platform{observed_dos_ ? static_cast<platform::Dos&>(*observed_dos_) : dos_,
                              bios_};
  ProgramEnd end;
  // A PowerCut does not arrive here, since run_to_end has turned it into a flag; this is for other
  // exceptions, which go on to the caller.
  try {
    end = run_to_end(entry, platform, bios_.power());
  } catch (...) {
    // Whatever else ends the process, the terminal is given back first.
    if (terminal_) terminal_->stop();
    throw;
  }
  int exit_status = end.exit_code;
  const bool power_cut = end.power_cut;
  if (terminal_) terminal_->stop();
  bios_.attach_observer(nullptr);
  // Reads stop_, so it must come before the reset below, and it fills ending_, which the next
  // steps depend on.
  note_ending(power_cut);
  // Replaced before the files are written, so that the trace tells the same status as the process:
  // SIGINT, 2, gives 130 whatever the program returned.
  if (ending_.end == RunEnd::SIGNAL) exit_status = signal_exit_status(ending_.signal_number);
  write_end_files(exit_status);
  // Printed only once the terminal is given back. After SIGHUP the terminal may be gone, so
  // nothing is printed to it.
  if (terminal_ && !power_cut && ending_.signal_number != SIGHUP) {
    std::cout << text_left_on_screen(take_snapshot(bios_)) << std::flush;
  }
  stop_.reset();
  return power_cut ? EXIT_POWER_CUT : exit_status;
}

void Session::note_ending(bool power_cut) {
  ending_.signal_number = stop_->signal_number();
  ending_.cut_at_once = stop_->cut_at_once();
  if (!power_cut) {
    ending_.end = stop_->requested() ? RunEnd::SIGNAL : RunEnd::EXIT;
  } else if (scripted_ && scripted_->ran_out() && !stop_->requested()) {
    // Counts as the script's end only if no signal had asked for one. Otherwise the ending is
    // POWER_CUT, and the message names the signal.
    ending_.end = RunEnd::SCRIPT_ENDED;
  } else {
    ending_.end = RunEnd::POWER_CUT;
  }
}

void Session::write_end_files(int exit_status) {
  // One snapshot serves both files, so the trace and the screen file show the same moment.
  const ScreenSnapshot screen = take_snapshot(bios_);
  if (trace_) {
    switch (ending_.end) {
      case RunEnd::EXIT:
        trace_->write_exit(exit_status, unread_keys(), screen);
        break;
      case RunEnd::SIGNAL:
        trace_->write_signal_end(ending_.signal_number, exit_status, unread_keys(), screen);
        break;
      case RunEnd::SCRIPT_ENDED:
      case RunEnd::POWER_CUT:
        trace_->write_power_cut(unread_keys(), screen);
        break;
    }
    // Closing flushes what is still buffered, so a full disk may show only now. The stream's
    // failure state also keeps an earlier failed write, which makes one test afterwards enough.
    trace_file_.close();
    if (trace_file_.fail()) {
      output_error_ = unwritten_output("trace file", *options_.trace_path);
    }
  }
  if (screen_file_.is_open()) {
    screen_file_ << screen_text(screen);
    screen_file_.close();
    // Only one message is kept, and a failure of the trace file goes before this one.
    if (screen_file_.fail() && output_error_.empty()) {
      output_error_ = unwritten_output("screen file", *options_.screen_path);
    }
  }
}

std::string unwritten_output(std::string_view what, std::string_view path) {
  return "cannot write the whole " + std::string(what) + " " + std::string(path);
}

int run_session(std::string_view program_name, platform::ProgramEntry entry,
                const SessionConfig& options, bios::BiosServices& bios, platform::Dos& dos,
                const PointerCheck& pointer_check, RunEnding* ending_out) {
  Session session(options, bios, dos);
  if (auto error = session.prepare(std::cin, STDIN_FILENO)) {
    report_host_error(program_name, *error);
    if (session.signal_before_run() != 0) return signal_exit_status(session.signal_before_run());
    return EXIT_HOST_ERROR;
  }
  int status = session.run(entry);
  if (!session.output_error().empty()) {
    report_host_error(program_name, session.output_error());
    // A failed output file changes only a status of 0; a program that returned 5 still gives 5.
    if (status == 0) status = EXIT_HOST_ERROR;
  }
  const RunEnding& ending = session.ending();
  if (ending_out != nullptr) *ending_out = ending;
  // A power cut without a signal, unless the script ran out, gets no line, and then pointer_check
  // is not called either.
  if (ending.end != RunEnd::EXIT &&
      (ending.signal_number != 0 || ending.end == RunEnd::SCRIPT_ENDED)) {
    // An empty std::function would throw when called, so a host that gave none counts as NOT_TOLD.
    const PointerAfterRun pointer = pointer_check ? pointer_check() : PointerAfterRun::NOT_TOLD;
    std::cerr << end_message(program_name, ending, pointer) << '\n';
  }
  return status;
}

}  // namespace machine::front
