/*
 * Builds screens by hand and checks the two texts made from them. screen_text gives lines for a
 * person to read, with trailing blanks cut off. trace_screen_fields gives JSON fields that keep
 * the full width of each row and add the raw character and attribute bytes in hex.
 */
#include "machine/front/screen_snapshot.h"

#include <gtest/gtest.h>

#include "machine/front/trace_writer.h"

namespace machine::front {
namespace {

// Blanks in grey on black, so a test has to set only the cells it is about.
ScreenSnapshot blank_screen() {
  ScreenSnapshot screen;
  screen.characters.fill(0x20);
  screen.attributes.fill(0x07);
  return screen;
}

TEST(ScreenText, TrimsOnlyTrailingBlanksAndNulls) {
  ScreenSnapshot screen = blank_screen();
  const uint8_t row0[] = {'A', 0x00, 'B', 0x20, 0x00};  // 0x00 shows as a blank
  std::copy(std::begin(row0), std::end(row0), screen.characters.begin());
  // Row 1, column 3. It looks empty on screen but must survive the trimming, together with the
  // three blanks before it.
  screen.characters[80 + 3] = 0xFF;  // a no-break space is not a blank
  // The last cell of the screen. Its row keeps 79 blanks in front, since only blanks at the end
  // are cut.
  screen.characters[24 * 80 + 79] = 0xFE;
  const std::string text = screen_text(screen);
  std::string expected = "A B\n   \u00A0\n";
  // Rows 2 to 23 are blank and still give one empty line each, so a line number in the text
  // matches the screen row.
  for (int row = 2; row < 24; ++row) expected += "\n";
  expected += std::string(79, ' ') + "■\n";
  EXPECT_EQ(text, expected);
}

TEST(TraceFields, EscapesQuoteAndBackslashAndShowsHiddenCursor) {
  ScreenSnapshot screen = blank_screen();
  screen.characters[0] = '"';
  screen.characters[1] = '\\';
  screen.attributes[0] = 0xAB;
  screen.beeps = 4;
  screen.cell_writes = 12;
  const std::string fields = trace_screen_fields(screen);
  // The quote and the backslash are each escaped, and the 78 blanks after them fill the row to 80
  // characters. Trace rows are not trimmed.
  EXPECT_TRUE(fields.starts_with("\"rows\": [\"\\\"\\\\" + std::string(78, ' ') + "\", \""))
      << fields.substr(0, 100);
  EXPECT_NE(fields.find("\"attrs\": [\"AB07"), std::string::npos);
  EXPECT_NE(fields.find("\"chars\": [\"225C20"), std::string::npos);
  // The cursor was never set in this snapshot, and an absent cursor is written as null. The
  // position set below appears as row, then column.
  EXPECT_TRUE(fields.ends_with(", \"cursor\": null, \"beeps\": 4, \"cell_writes\": 12"))
      << fields.substr(fields.size() - 80);
  screen.cursor = platform::CursorPosition{24, 79};
  EXPECT_NE(trace_screen_fields(screen).find("\"cursor\": [24, 79], "), std::string::npos);
}

}  // namespace
}  // namespace machine::front
