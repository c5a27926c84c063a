#pragma once
// The starting address: the reference address that numbers the first line of
// every hex dump, set by the S command, and the operations that tie it to the
// running address of the hex lines.

#include <cstdint>

#include "shared/command_state.h"
#include "viewer/hex_line.h"

namespace folioglyph {

struct ShellParts;

// The S command: shows the current value and takes a new one typed as 8 hex
// digits (colons skipped, letters of either case). Cancelling the prompt
// abandons the command with AbortToMainLoop. An entry that does not give four
// valid pairs changes nothing.
void starting_address_command(ShellParts& parts);

// Prints the running address as 8 upper-case hex digits in the current
// attribute, leaving the visible cursor after them. It builds a hex line of
// no bytes for it, so the running address advances by 16 and hex_line_text
// is overwritten.
void show_running_address(ShellParts& parts);

// running_address := StartingAddress.
void restart_running_address(ShellParts& parts);

enum class ParseResult : uint8_t { PARSED, NO_BYTES };

// Reads the byte columns of a hex line text (it ends at its first 0x00 or
// CR) into line_bytes and sets line_byte_count to their number, at most 16.
// NO_BYTES when it finds none. On a HexLine it reads exactly the bytes the
// line shows.
ParseResult parse_hex_line(const uint8_t* text, HexLine& hex_line, CommandState& state);

}  // namespace folioglyph
