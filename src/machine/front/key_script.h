#pragma once
// Key scripts: UTF-8 text that types keys for a headless run.
//
// A printable ASCII character types the US key that gives it; any other
// character of code page 437 types its byte with scan code 0 (Alt and the
// keypad). Braces name keys ({Enter}, {PgDn}, {Ctrl+H}, {Alt+254},
// {Key:E0:48}, ...; see named_key) or hold a comment ({# text}, which may
// run over lines). "{{" types "{"; a "}" outside braces types itself. Line
// breaks are ignored, a TAB types the Tab key, any other control character is
// an error, and a byte-order mark at the start is ignored.

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bios.h"

namespace machine::front {

struct KeyScriptError {
  size_t line = 1;    // from 1
  size_t column = 1;  // from 1, in characters
  std::string message;

  // "line L, column C: message"
  std::string describe() const;
};

struct KeyScript {
  std::vector<platform::KeyWord> keys;
  std::optional<KeyScriptError> error;  // the first fault; keys is then empty

  bool ok() const { return !error.has_value(); }
};

KeyScript parse_key_script(std::string_view text);

struct LoadedKeyScript {
  std::vector<platform::KeyWord> keys;
  std::string error;  // one line naming the script and the place, empty when loaded

  bool ok() const { return error.empty(); }
};

// Reads the script at path ("-" reads standard_input to its end) and parses it.
LoadedKeyScript load_key_script(const std::string& path, std::istream& standard_input);

// Parses a script already read; shown names it in a message.
LoadedKeyScript key_script_from_text(const std::string& shown, std::string_view text);

// How a script read from standard input is named in messages.
constexpr std::string_view STANDARD_INPUT_NAME = "standard input";

}  // namespace machine::front
