#pragma once
// What the machine asks of the web page it runs in. The page's script
// (web/page.js) answers; calls marked as waiting give the browser its turn
// while the program is suspended (Asyncify), so they may only be made from
// inside a run the page started as an asynchronous call.

#include <cstdint>
#include <optional>
#include <string>

namespace machine::web {

// Reads length bytes at offset of the image the page chose into out. False
// when the page could not read them. Waits.
bool read_image_bytes(uint64_t offset, uint32_t length, uint8_t* out);

// The next key the user typed, as key-script text ("a", "{Enter}", "{{"),
// waiting for one as long as it takes; none when the page ends the run.
std::optional<std::string> next_typed_key();

// Lets the browser draw and handle events for a moment. Waits.
void give_browser_a_turn();

// Milliseconds on a monotonic clock.
double now_ms();

struct ShownScreen {
  std::string glyph_rows;     // the 25 rows of 80 glyphs in UTF-8, each ended by '\n'
  const uint8_t* attributes;  // 2000 cells, row by row
  int cursor_row;             // -1 while the cursor is hidden
  int cursor_column;
  uint64_t wait_number;  // the key wait this screen is shown for; 0 while running
  uint64_t beeps;        // bells rung since the run started
};

// Hands the page the screen to draw.
void show_screen(const ShownScreen& screen);

// Hands the page a copy of bytes under a name ("demo" for the built-in
// volume, "changed" for a sector of the run's changes at offset).
void hand_over_bytes(const char* name, uint64_t offset, const uint8_t* bytes, uint32_t length);

}  // namespace machine::web
