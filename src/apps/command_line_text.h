#pragma once
// A command line as a person would type it again (what a journal records of
// the run that wrote it): words joined by blanks, those a shell would split or
// change put in single quotes.

#include <string>

namespace apps {

std::string command_line_text(int argc, char** argv);

}  // namespace apps
