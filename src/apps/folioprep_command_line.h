#pragma once
// folioprep's command line, read through its tables of commands and options:
//
//   folioprep COMMAND FILE... [OPTIONS]
//
// The command is the first word that is neither an option nor an option's
// value, so options may come before it too. --help and --version are
// answered whatever else is on the line. A bad command line gives one
// message line, in the words of its command, and the caller ends with
// status 2.

#include <string>
#include <vector>

#include "apps/folioprep_arguments.h"
#include "apps/folioprep_commands.h"
#include "apps/folioprep_options.h"

namespace apps {

struct FolioprepCommandLine {
  const FolioprepCommand* command = nullptr;  // set when the line is good and asks for a run
  std::vector<std::string> files;             // the words after the command, in order
  FolioprepOptions options;
  // The first file with --partition, for a command whose IMAGE is named
  // while the line is read (pointer, check).
  NamedVolume volume;
  std::string error;  // one line; empty when the line is good

  bool ok() const { return error.empty(); }
};

// words: the command line without the program name.
FolioprepCommandLine read_folioprep_command_line(const std::vector<std::string>& words);
FolioprepCommandLine read_folioprep_command_line(int argc, const char* const* argv);

}  // namespace apps
