/*
 * Appends each argument to one line, bare or in single quotes; an empty one becomes '' and so
 * stays visible.
 */
#include "apps/command_line_text.h"

#include <string_view>

namespace apps {

std::string command_line_text(int argc, char** argv) {
  std::string line;
  for (int index = 0; index < argc; ++index) {
    std::string_view argument = argv[index];
    if (!line.empty()) line += ' ';
    const bool plain = !argument.empty() && argument.find_first_of(" \t'\"\\$") == argument.npos;
    if (plain) {
      line += argument;
      continue;
    }
    line += '\'';
    for (char character : argument) {
      // Single quotes cannot hold a single quote, so it closes, escapes and reopens them: a'b
      // gives 'a'\''b'.
      if (character == '\'') {
        line += "'\\''";
      } else {
        line += character;
      }
    }
    line += '\'';
  }
  return line;
}

}  // namespace apps
