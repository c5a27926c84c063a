/*
 * Writes screen snapshots as one-line JSON objects. Each public write method builds a head with
 * the members peculiar to its event and hands it to write_line, which adds the shared screen
 * members, the braces and the newline. The text is put together by hand, so every head must end in
 * a comma and a space to join what follows.
 */
#include "machine/front/trace_writer.h"

namespace machine::front {
namespace {

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

// Works byte by byte, which suits UTF-8: the bytes of a multibyte character are all 80h or more
// and cannot be mistaken for a quote or backslash.
void append_json_string(std::string& out, const std::string& text) {
  out += '"';
  for (char c : text) {
    // The glyph table yields no control characters: only these two need care.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

// The cells lie row after row, so with 80 columns row 2, column 3 is byte 2 * 80 + 3 = 163. Each
// byte gives two digits, high half first: 1Fh becomes 1F.
void append_hex_rows(std::string& out, const std::array<uint8_t, platform::SCREEN_CELLS>& bytes) {
  out += '[';
  for (uint32_t row = 0; row < platform::SCREEN_ROWS; ++row) {
    if (row > 0) out += ", ";
    out += '"';
    for (uint32_t column = 0; column < platform::SCREEN_COLUMNS; ++column) {
      const uint8_t byte = bytes[row * platform::SCREEN_COLUMNS + column];
      out += HEX_DIGITS[byte >> 4];
      out += HEX_DIGITS[byte & 0x0F];
    }
    out += '"';
  }
  out += ']';
}

}  // namespace

std::string trace_screen_fields(const ScreenSnapshot& screen) {
  std::string out;
  // Only spares reallocations, as the string grows beyond it when needed. The two hex grids alone
  // take 2 * 25 * 160 = 8000 digits.
  out.reserve(16000);
  out += "\"rows\": [";
  for (uint8_t row = 0; row < platform::SCREEN_ROWS; ++row) {
    if (row > 0) out += ", ";
    append_json_string(out, row_glyphs(screen, row));
  }
  out += "], \"chars\": ";
  append_hex_rows(out, screen.characters);
  out += ", \"attrs\": ";
  append_hex_rows(out, screen.attributes);
  out += ", \"cursor\": ";
  if (screen.cursor) {
    out += '[' + std::to_string(screen.cursor->row) + ", " + std::to_string(screen.cursor->column) +
           ']';
  } else {
    out += "null";
  }
  out += ", \"beeps\": " + std::to_string(screen.beeps);
  out += ", \"cell_writes\": " + std::to_string(screen.cell_writes);
  return out;
}

void TraceWriter::write_line(const std::string& head, const ScreenSnapshot& screen) {
  out_ << '{' << head << trace_screen_fields(screen) << "}\n";
  out_.flush();
}

void TraceWriter::write_wait(uint64_t wait_number, const ScreenSnapshot& screen) {
  write_line("\"wait\": " + std::to_string(wait_number) + ", ", screen);
}

void TraceWriter::write_exit(int exit_status, uint64_t unread_keys, const ScreenSnapshot& screen) {
  write_line("\"end\": \"exit\", \"exit\": " + std::to_string(exit_status) +
                 ", \"unread\": " + std::to_string(unread_keys) + ", ",
             screen);
}

// Has no "exit" member, as a run cut off this way brings no exit status.
void TraceWriter::write_power_cut(uint64_t unread_keys, const ScreenSnapshot& screen) {
  write_line("\"end\": \"power\", \"unread\": " + std::to_string(unread_keys) + ", ", screen);
}

// The status is written as the caller gives it, not worked out from the signal number here.
void TraceWriter::write_signal_end(int signal_number, int exit_status, uint64_t unread_keys,
                                   const ScreenSnapshot& screen) {
  write_line("\"end\": \"signal\", \"signal\": " + std::to_string(signal_number) +
                 ", \"exit\": " + std::to_string(exit_status) +
                 ", \"unread\": " + std::to_string(unread_keys) + ", ",
             screen);
}

}  // namespace machine::front
