#pragma once
// One run of a program on the machine, under the headless front end (a key
// script, with --trace and --screen) or the terminal front end.
//
//   Session session(options, bios, dos);
//   if (auto error = session.prepare(std::cin)) { report it; return 2; }
//   return session.run(folioglyph_main);
//
// The caller builds the machine (BIOS, console, DOS) from the same options
// first. A power cut (the script ran out while the program waited for a key,
// the DOS services cut it, or the terminal got SIGINT, SIGTERM or SIGHUP)
// ends the run with status 3; the trace and screen files are written on
// every way the run ends.

#include <fstream>
#include <istream>
#include <memory>
#include <optional>
#include <string>

#include "machine/bios/bios_services.h"
#include "machine/front/scripted_key_source.h"
#include "machine/front/terminal_front_end.h"
#include "machine/front/trace_writer.h"
#include "machine/host/host_options.h"
#include "platform/dos.h"
#include "platform/platform.h"

namespace machine::front {

class ObservedDos;

class Session {
 public:
  Session(const host::HostOptions& options, bios::BiosServices& bios, platform::Dos& dos);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Headless: loads the key script (from standard_input for "-"), opens the
  // trace and screen files, and sets the virtual tick clock. Otherwise takes
  // the terminal and the real clock. Returns the one-line message of a
  // host-level failure; nothing has been written then.
  std::optional<std::string> prepare(std::istream& standard_input);

  // Runs the program once and returns its exit status: its own code, or
  // EXIT_POWER_CUT. The terminal is given back before this returns.
  int run(platform::ProgramEntry entry);

  // Keys of the script the program never read (0 under a terminal).
  uint64_t unread_keys() const { return scripted_ ? scripted_->unread() : 0; }

 private:
  std::optional<std::string> open_output_files();
  void write_end_files(int exit_status, bool power_cut);

  const host::HostOptions& options_;
  bios::BiosServices& bios_;
  platform::Dos& dos_;
  std::ofstream trace_file_;
  std::ofstream screen_file_;
  std::unique_ptr<TraceWriter> trace_;
  std::unique_ptr<ScriptedKeySource> scripted_;
  std::unique_ptr<TerminalFrontEnd> terminal_;
  std::unique_ptr<ObservedDos> observed_dos_;
  bool prepared_ = false;
};

// prepare and run in one, for a program's main: reports a host-level failure
// as "NAME: message" on standard error and returns EXIT_HOST_ERROR.
int run_session(std::string_view program_name, platform::ProgramEntry entry,
                const host::HostOptions& options, bios::BiosServices& bios, platform::Dos& dos);

}  // namespace machine::front
