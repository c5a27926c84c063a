#pragma once
// The --help and --version texts of the programs that run on the machine.
// Each program gives its own first lines and what IMAGE (and no IMAGE)
// means for it; the machine options that follow are the same for all.

#include <string>
#include <string_view>

#include "machine/front/exit_status.h"

namespace machine::host {

struct ProgramHelp {
  std::string_view name;        // "folioglyph"
  std::string_view summary;     // what the program does, one or more lines
  std::string_view image_text;  // what IMAGE is, and what happens without one
};

// folioglyph runs on a built-in demo volume without IMAGE (nothing written
// to it is kept); docpager reads the current folder instead.
extern const ProgramHelp FOLIOGLYPH_HELP;
extern const ProgramHelp DOCPAGER_HELP;

// The whole --help text, ended by a newline.
std::string help_text(const ProgramHelp& program);

// The left part of an option's row: "  -h, --help", "  --partition N".
std::string option_row_left(char short_name, std::string_view name, std::string_view value_name);

// Appends a row of a list: left, then help (lines each ended by a newline)
// from help_column on; a left part too wide for that takes a line of its own.
void append_help_row(std::string& text, std::string_view left, std::string_view help,
                     size_t help_column);

// "NAME VERSION" and a newline.
std::string version_text(std::string_view name, std::string_view version);

// Writes "NAME: MESSAGE" as one line on standard error.
using front::report_host_error;

}  // namespace machine::host
