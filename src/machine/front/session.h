#pragma once
// One run of a program on the machine, under the headless front end (a key
// script, with --trace and --screen) or the terminal front end.
//
//   Session session(host::session_config(options), bios, dos);
//   if (auto error = session.prepare(std::cin)) { report it; return 2; }
//   return session.run(folioglyph_main);
//
// The caller builds the machine (BIOS, console, DOS) from the same options
// first. SIGINT, SIGTERM, SIGHUP and SIGQUIT (and a terminal that goes
// away) lead the run out at its next key read (see StopRequest): status 128 +
// the signal's number. A power cut (the script ran out while the program
// waited for a key, the DOS services cut it, or a second signal came) ends
// the run with status 3. The trace and screen files are written on every way
// the run ends.

#include <fstream>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "machine/bios/bios_services.h"
#include "machine/front/scripted_key_source.h"
#include "machine/front/session_config.h"
#include "machine/front/stop_request.h"
#include "machine/front/terminal_front_end.h"
#include "machine/front/trace_writer.h"
#include "platform/dos.h"
#include "platform/platform.h"

namespace machine::front {

class ObservedDos;

enum class RunEnd : uint8_t {
  EXIT,          // the program ended by itself
  SIGNAL,        // led out after a signal
  SCRIPT_ENDED,  // the key script ran out while the program waited: a power cut
  POWER_CUT,     // any other power cut (a knob, a second signal, a lead-out that failed)
};

struct RunEnding {
  RunEnd end = RunEnd::EXIT;
  int signal_number = 0;     // the signal that asked for the end, 0 when none did
  bool cut_at_once = false;  // a second signal cut the power
};

// What the host found of the POINTER file after a stopped run.
enum class PointerAfterRun : uint8_t { NOT_TOLD, PUT_BACK, LEFT_DIVERTED };

// The one line on standard error about how the run ended, without its line
// end ("" when the run needs none: it exited, or a knob cut the power).
std::string end_message(std::string_view program_name, const RunEnding& ending,
                        PointerAfterRun pointer);

// "cannot write the whole WHAT PATH", for an output file whose writing failed
// after it was opened. (A stream written all through the run keeps no
// reliable reason: errno may long since tell of something else.)
std::string unwritten_output(std::string_view what, std::string_view path);

class Session {
 public:
  Session(SessionConfig options, bios::BiosServices& bios, platform::Dos& dos);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Headless: loads the key script (from standard_input for "-"), opens the
  // trace and screen files, and sets the virtual tick clock. Otherwise takes
  // the terminal and the real clock. Returns the one-line message of a
  // host-level failure; nothing has been written then. With
  // standard_input_descriptor, "-" is read from that descriptor instead,
  // and a signal while it is still being read ends the run before it began:
  // the message says so and signal_before_run() names the signal.
  std::optional<std::string> prepare(std::istream& standard_input,
                                     int standard_input_descriptor = -1);
  int signal_before_run() const { return signal_before_run_; }

  // Runs the program once and returns its exit status: its own code, 128 +
  // the signal's number, or EXIT_POWER_CUT. The terminal is given back before
  // this returns, and what the program's last screen leaves for the shell's
  // prompt (a message kept by its exit) is printed after it.
  int run(platform::ProgramEntry entry);

  const RunEnding& ending() const { return ending_; }
  // One line when the trace or screen file could not be written whole (a
  // full disk, a file-size limit); empty when both were.
  const std::string& output_error() const { return output_error_; }

  // Keys of the script the program never read (0 under a terminal).
  uint64_t unread_keys() const { return scripted_ ? scripted_->unread() : 0; }

 private:
  std::optional<std::string> open_output_files();
  void write_end_files(int exit_status);
  void note_ending(bool power_cut);

  const SessionConfig options_;
  bios::BiosServices& bios_;
  platform::Dos& dos_;
  std::ofstream trace_file_;
  std::ofstream screen_file_;
  std::unique_ptr<StopRequest> stop_;
  std::unique_ptr<bios::ServiceObserver> stop_watch_;
  std::unique_ptr<TraceWriter> trace_;
  std::unique_ptr<ScriptedKeySource> scripted_;
  std::unique_ptr<TerminalFrontEnd> terminal_;
  std::unique_ptr<ObservedDos> observed_dos_;
  bool prepared_ = false;
  int signal_before_run_ = 0;
  RunEnding ending_;
  std::string output_error_;
};

// Tells what state the POINTER file is in after a stopped run (folioglyph's
// host reads the volume; docpager has none to tell).
using PointerCheck = std::function<PointerAfterRun()>;

// prepare and run in one, for a program's main: reports a host-level failure
// as "NAME: message" on standard error and returns EXIT_HOST_ERROR, and says
// on standard error how a stopped run ended (and, given ending, tells it there).
int run_session(std::string_view program_name, platform::ProgramEntry entry,
                const SessionConfig& options, bios::BiosServices& bios, platform::Dos& dos,
                const PointerCheck& pointer_check = {}, RunEnding* ending_out = nullptr);

}  // namespace machine::front
