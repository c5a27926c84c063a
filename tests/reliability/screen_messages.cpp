/*
 * Looks for known message texts in the traced screens of a run. Both searches rely on
 * TracedScreen::shows, so they find nothing in a run made without a trace.
 */
#include "reliability/screen_messages.h"

#include <algorithm>
#include <optional>

namespace reliability::message {

const std::vector<std::string>& failure_messages() {
  // Built once, on the first call, and shared by later calls. A message added to the header must
  // be listed here too, or shown_failures will not report it.
  static const std::vector<std::string> all = {READ_SECTOR,
                                               WRITE_POINTER_SECTOR,
                                               POINTER_NOT_IN_ROOT,
                                               POINTER_READ,
                                               POINTER_ENTRY_NOT_FOUND,
                                               CANNOT_REPAIR,
                                               SECTOR_SIZE,
                                               ROOT_SIZE,
                                               CREATE_FAILED,
                                               WRITE_FILE,
                                               ROOT_REFUSED,
                                               NOT_LOCATED,
                                               FORMAT_ERROR,
                                               FILE_NOT_FOUND,
                                               READ_FILE,
                                               ACCESS_DENIED,
                                               DESTINATION_READ,
                                               OVERWRITE,
                                               NOTHING_WRITTEN,
                                               UNFOUND_IN_FILE,
                                               TOO_LONG,
                                               NO_CLUSTERS};
  return all;
}

std::vector<std::string> shown_failures(const ProgramRun& run) {
  std::vector<std::string> shown;
  for (const TracedScreen& screen : run.screens) {
    for (const std::string& text : failure_messages()) {
      // The search respects case, which keeps "ERROR Writing File" apart from "ERROR Writing file
      // (path or other pblm)". Messages first seen on the same screen come in list order, and one
      // that stays up over several screens is added once.
      if (screen.shows(text) && std::find(shown.begin(), shown.end(), text) == shown.end()) {
        shown.push_back(text);
      }
    }
  }
  return shown;
}

// The index counts from 0 and includes the end screen, while trace_text numbers the waits from 1:
// index 0 is its "wait 1".
std::optional<size_t> first_screen_showing(const ProgramRun& run, const std::string& text) {
  for (size_t index = 0; index < run.screens.size(); ++index) {
    if (run.screens[index].shows(text)) return index;
  }
  return std::nullopt;
}

}  // namespace reliability::message
