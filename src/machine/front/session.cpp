#include "machine/front/session.h"

#include <filesystem>
#include <iostream>
#include <vector>

#include "machine/front/key_script.h"
#include "machine/front/observed_dos.h"
#include "machine/host/help_text.h"
#include "machine/power_cut.h"

namespace machine::front {

Session::Session(const host::HostOptions& options, bios::BiosServices& bios, platform::Dos& dos)
    : options_(options), bios_(bios), dos_(dos) {}

Session::~Session() {
  bios_.attach_key_source(nullptr);
  bios_.attach_observer(nullptr);
}

std::optional<std::string> Session::prepare(std::istream& standard_input) {
  if (!options_.headless() && options_.trace_path) {
    return "--trace needs --keys: a trace is written only by a run with a key script";
  }
  std::vector<platform::KeyWord> keys;
  if (options_.headless()) {
    LoadedKeyScript script = load_key_script(*options_.keys_path, standard_input);
    if (!script.ok()) return script.error;
    keys = std::move(script.keys);
  } else {
    terminal_ = std::make_unique<TerminalFrontEnd>(bios_);
    if (auto error = terminal_->start()) {
      terminal_.reset();
      return error;
    }
  }
  // The files come last, so that a failure before them leaves none behind.
  if (auto error = open_output_files()) {
    terminal_.reset();
    return error;
  }

  if (options_.headless()) {
    if (trace_file_.is_open()) trace_ = std::make_unique<TraceWriter>(trace_file_);
    scripted_ = std::make_unique<ScriptedKeySource>(std::move(keys), bios_, trace_.get());
    bios_.attach_key_source(scripted_.get());
    bios_.tick_clock().set_mode(bios::ClockMode::VIRTUAL);
  } else {
    observed_dos_ = std::make_unique<ObservedDos>(dos_, *terminal_);
    bios_.attach_key_source(terminal_.get());
    bios_.attach_observer(terminal_.get());
    bios_.tick_clock().set_mode(bios::ClockMode::REAL);
  }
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
  if (!prepared_) return host::EXIT_HOST_ERROR;
  platform::Platform platform{observed_dos_ ? static_cast<platform::Dos&>(*observed_dos_) : dos_,
                              bios_};
  int exit_status = 0;
  bool power_cut = false;
  try {
    exit_status = entry(platform) & 0xFF;
  } catch (const PowerCut&) {
    power_cut = true;
  }
  // A service that switched the machine off ends the run even if nothing threw.
  if (bios_.power().is_off()) power_cut = true;
  if (terminal_) terminal_->stop();
  bios_.attach_observer(nullptr);
  write_end_files(exit_status, power_cut);
  return power_cut ? host::EXIT_POWER_CUT : exit_status;
}

void Session::write_end_files(int exit_status, bool power_cut) {
  const ScreenSnapshot screen = take_snapshot(bios_);
  if (trace_) {
    if (power_cut) {
      trace_->write_power_cut(unread_keys(), screen);
    } else {
      trace_->write_exit(exit_status, unread_keys(), screen);
    }
    trace_file_.close();
  }
  if (screen_file_.is_open()) {
    screen_file_ << screen_text(screen);
    screen_file_.close();
  }
}

int run_session(std::string_view program_name, platform::ProgramEntry entry,
                const host::HostOptions& options, bios::BiosServices& bios, platform::Dos& dos) {
  Session session(options, bios, dos);
  if (auto error = session.prepare(std::cin)) {
    host::report_host_error(program_name, *error);
    return host::EXIT_HOST_ERROR;
  }
  return session.run(entry);
}

}  // namespace machine::front
