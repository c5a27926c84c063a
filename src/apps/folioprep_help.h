#pragma once
// folioprep's --help, drawn from its tables of commands and options: each
// command's usage line with its options, what each command does, and the
// option list.

#include <string>

namespace apps {

// The whole --help text, ended by a newline.
std::string folioprep_help_text();

}  // namespace apps
