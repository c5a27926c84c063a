/*
 * Carries calls between the C++ machine and the page's JavaScript, casting 64-bit values to
 * doubles on the way, which hold whole numbers exactly up to 2^53. Calls that need the page's
 * answer await a promise, and the program stays suspended until it settles. Calls that only hand
 * data over do not wait, and copy the data out of the program's memory first.
 */
#include "machine/web/page_bridge.h"

#include <emscripten.h>

#include <vector>

// The page keeps its side under Module.folioPage (web/page.js). The bodies
// are JavaScript, which the formatter would break.
// clang-format off

EM_ASYNC_JS(int, folio_read_image_bytes, (double offset, int length, uint8_t* out), {
  const bytes = await Module.folioPage.readImage(offset, length);
  if (!bytes || bytes.length !== length) return 0;
  HEAPU8.set(bytes, out);
  return 1;
});

// Returns the UTF-8 length of the key's text, or -1 when the run is ended.
EM_ASYNC_JS(int, folio_next_typed_key, (char* out, int capacity), {
  const text = await Module.folioPage.nextKey();
  if (text === null) return -1;
  return stringToUTF8(text, out, capacity);
});

// slice copies the 2000 attribute bytes (80 x 25), so the page may keep them after the caller's
// array is gone.
EM_JS(void, folio_show_screen,
      (const char* glyph_rows, const uint8_t* attributes, int cursor_row, int cursor_column,
       double wait_number, double beeps),
      {
        Module.folioPage.showScreen(UTF8ToString(glyph_rows),
                                    HEAPU8.slice(attributes, attributes + 2000), cursor_row,
                                    cursor_column, wait_number, beeps);
      });

EM_JS(void, folio_hand_over_bytes,
      (const char* name, double offset, const uint8_t* bytes, int length), {
        Module.folioPage.takeBytes(UTF8ToString(name), offset, HEAPU8.slice(bytes, bytes + length));
      });

// clang-format on

namespace machine::web {
namespace {
// stringToUTF8 counts the closing zero in this capacity, so a key's text has room for 63 bytes and
// anything longer is cut.
constexpr int KEY_TEXT_CAPACITY = 64;
}

bool read_image_bytes(uint64_t offset, uint32_t length, uint8_t* out) {
  // The length passes through a signed int, so it must stay below 2^31.
  return folio_read_image_bytes(static_cast<double>(offset), static_cast<int>(length), out) == 1;
}

std::optional<std::string> next_typed_key() {
  std::vector<char> text(KEY_TEXT_CAPACITY);
  const int length = folio_next_typed_key(text.data(), KEY_TEXT_CAPACITY);
  // Caught before the cast below, which would turn -1 into a huge size.
  if (length < 0) return std::nullopt;
  return std::string(text.data(), static_cast<size_t>(length));
}

void give_browser_a_turn() {
  emscripten_sleep(0);
}

double now_ms() {
  return emscripten_get_now();
}

void show_screen(const ShownScreen& screen) {
  folio_show_screen(screen.glyph_rows.c_str(), screen.attributes, screen.cursor_row,
                    screen.cursor_column, static_cast<double>(screen.wait_number),
                    static_cast<double>(screen.beeps));
}

void hand_over_bytes(const char* name, uint64_t offset, const uint8_t* bytes, uint32_t length) {
  folio_hand_over_bytes(name, static_cast<double>(offset), bytes, static_cast<int>(length));
}

}  // namespace machine::web
