/*
 * Turns UTF-8 script text into the key words that a headless run types. load_key_script gets the
 * bytes from a file or stream, and key_script_from_text puts the script's name in front of a
 * fault. Both rest on parse_key_script, which walks the text through a Reader and leaves what
 * follows a "{" to take_braced. The first fault ends the parse with a fresh result that holds only
 * the error, so keys gathered before it are dropped.
 */
#include "machine/front/key_script.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <sstream>

#include "machine/bios/code_page_437.h"
#include "machine/front/key_words.h"

namespace machine::front {
namespace {

constexpr std::string_view BYTE_ORDER_MARK_UTF8 = "\xEF\xBB\xBF";
// Lies above 0x10FFFF, the largest value decode accepts, so it cannot be mistaken for a character
// of the text.
constexpr char32_t INVALID_CHARACTER = 0xFFFFFFFF;

struct Position {
  size_t line = 1;
  size_t column = 1;
};

// Walks the text one character at a time, keeping the line and column.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool at_end() const { return offset_ >= text_.size(); }
  Position position() const { return position_; }

  // The next character without taking it; INVALID_CHARACTER for bad UTF-8.
  char32_t peek() const {
    size_t length = 0;
    return decode(length);
  }

  char32_t take() {
    size_t length = 0;
    const char32_t character = decode(length);
    offset_ += length;
    // CR LF counts as one line break: a CR with an LF after it moves neither line nor column, and
    // the LF then starts the new line. A lone CR starts it itself.
    if (character == U'\n' ||
        (character == U'\r' && !(offset_ < text_.size() && text_[offset_] == '\n'))) {
      ++position_.line;
      position_.column = 1;
    } else if (character != U'\r') {
      ++position_.column;
    }
    return character;
  }

 private:
  // Decodes at offset_ without moving it and sets length to the bytes used. The first byte is read
  // without a check, so callers test at_end() first. On a fault length stays 1, which lets take()
  // still move on.
  char32_t decode(size_t& length) const {
    const auto byte = [this](size_t index) {
      return static_cast<unsigned char>(text_[offset_ + index]);
    };
    const size_t left = text_.size() - offset_;
    const unsigned char first = byte(0);
    length = 1;
    if (first < 0x80) return first;
    size_t follow = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    // The high bits of the first byte tell how many bytes follow, and smallest is the lowest value
    // that needs that length. E2 82 AC starts with follow 2 and value 2, which grows to 0x82 and
    // then to 0x20AC.
    if ((first & 0xE0) == 0xC0) {
      follow = 1, value = first & 0x1F, smallest = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
      follow = 2, value = first & 0x0F, smallest = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
      follow = 3, value = first & 0x07, smallest = 0x10000;
    } else {
      return INVALID_CHARACTER;
    }
    if (left <= follow) return INVALID_CHARACTER;
    for (size_t index = 1; index <= follow; ++index) {
      if ((byte(index) & 0xC0) != 0x80) return INVALID_CHARACTER;
      value = (value << 6) | (byte(index) & 0x3F);
    }
    // Refuses overlong forms (C0 80 would give 0, below 0x80), values past the end of Unicode, and
    // the surrogates, which UTF-8 may not encode.
    if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      return INVALID_CHARACTER;
    }
    length = follow + 1;
    return value;
  }

  std::string_view text_;
  size_t offset_ = 0;
  Position position_;
};

std::string code_point_name(char32_t character) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(character));
  return name;
}

bool is_line_break(char32_t character) {
  return character == U'\n' || character == U'\r';
}

KeyScript failure(Position at, std::string message) {
  KeyScript script;
  script.error = KeyScriptError{at.line, at.column, std::move(message)};
  return script;
}

// After a "{" read at `at`: a doubled brace, a comment up to "}", or a
// key's name up to "}", whose key goes into script. On a mistake, the script
// to give back instead.
std::optional<KeyScript> take_braced(Reader& reader, Position at, KeyScript& script) {
  if (!reader.at_end() && reader.peek() == U'{') {
    reader.take();
    script.keys.push_back(typed_key('{'));
    return std::nullopt;
  }
  // Only a "#" right after the brace makes a comment; after a space it is part of a key name.
  const bool comment = !reader.at_end() && reader.peek() == U'#';
  std::string name;
  bool closed = false;
  while (!reader.at_end()) {
    const char32_t inside = reader.peek();
    if (inside == INVALID_CHARACTER)
      return failure(reader.position(), "the text is not valid UTF-8");
    // A name may not run over a line or hold another "{". Leaving the loop here keeps closed
    // false, so the fault is put at the opening brace. A comment takes both and ends at its first
    // "}".
    if (!comment && (is_line_break(inside) || inside == U'{')) break;
    reader.take();
    if (inside == U'}') {
      closed = true;
      break;
    }
    bios::append_utf8(name, inside);
  }
  if (!closed) return failure(at, "\"{\" is not closed by \"}\" (type \"{{\" for a brace)");
  if (comment) return std::nullopt;
  auto key = named_key(name);
  if (!key) return failure(at, "unknown key name {" + name + "}");
  script.keys.push_back(*key);
  return std::nullopt;
}

}  // namespace

std::string KeyScriptError::describe() const {
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + message;
}

KeyScript parse_key_script(std::string_view text) {
  KeyScript script;
  // The mark is no part of what the user sees: columns count from after it.
  if (text.starts_with(BYTE_ORDER_MARK_UTF8)) text.remove_prefix(BYTE_ORDER_MARK_UTF8.size());
  Reader reader(text);
  while (!reader.at_end()) {
    // Noted before the character is taken, so that a fault points at its start.
    const Position at = reader.position();
    const char32_t character = reader.take();
    if (character == INVALID_CHARACTER) return failure(at, "the text is not valid UTF-8");
    if (is_line_break(character)) continue;
    if (character == U'\t') {
      script.keys.push_back(keys::TAB);
      continue;
    }
    if (character == U'}') {
      script.keys.push_back(typed_key('}'));
      continue;
    }
    if (character == U'{') {
      if (std::optional<KeyScript> failed = take_braced(reader, at, script)) return *failed;
      continue;
    }
    if (character >= 0x20 && character <= 0x7E) {
      script.keys.push_back(typed_key(static_cast<uint8_t>(character)));
      continue;
    }
    // TAB and the line breaks were dealt with above, so what is left here is the other C0
    // controls, DEL and the C1 range.
    if (character < 0x20 || (character >= 0x7F && character <= 0x9F)) {
      return failure(at, "control character " + code_point_name(character) +
                             " is not allowed (name the key in braces)");
    }
    auto byte = bios::byte_for_glyph(character);
    if (!byte) {
      return failure(at, "character " + code_point_name(character) + " is not in code page 437");
    }
    // For example é, U+00E9, is byte 0x82 of code page 437 and goes in as 0x82 with scan code 0.
    script.keys.push_back({*byte, 0});
  }
  return script;
}

namespace {

// The file's bytes, or the errno that stopped the reading (a folder gives
// EISDIR at its first read).
std::optional<int> read_whole_file(const std::string& path, std::string& text) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return errno;
  char buffer[1 << 14];
  std::optional<int> failure;
  for (;;) {
    const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // errno is saved before close(), which may change it. A read of 0 bytes is the end of the file
    // and leaves failure empty.
    if (got < 0) failure = errno;
    if (got <= 0) break;
    text.append(buffer, static_cast<size_t>(got));
  }
  ::close(descriptor);
  return failure;
}

}  // namespace

LoadedKeyScript load_key_script(const std::string& path, std::istream& standard_input) {
  LoadedKeyScript loaded;
  std::string text;
  const std::string shown = path == "-" ? std::string(STANDARD_INPUT_NAME) : path;
  if (path == "-") {
    text.assign(std::istreambuf_iterator<char>(standard_input), std::istreambuf_iterator<char>());
  } else if (auto failure = read_whole_file(path, text)) {
    loaded.error = "cannot read the key script " + shown + ": " + std::strerror(*failure);
    return loaded;
  }
  return key_script_from_text(shown, text);
}

LoadedKeyScript key_script_from_text(const std::string& shown, std::string_view text) {
  LoadedKeyScript loaded;
  KeyScript script = parse_key_script(text);
  if (!script.ok()) {
    loaded.error = "key script " + shown + ", " + script.error->describe();
    return loaded;
  }
  loaded.keys = std::move(script.keys);
  return loaded;
}

}  // namespace machine::front
