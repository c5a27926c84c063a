/*
 * Plays scripted keys against a fake PC and checks the pager by the screen kept at each key wait.
 * Each test builds its content as a byte string, sets names and mode flags on a new PagerRig, then
 * calls view, which queues the keys plus Esc, fills the buffer and pages until Esc. Flags and
 * names must be set before view, because the drawing happens inside it. Rows 0 to 21 are the
 * window and rows 22 to 24 the status rows. A row takes 80 bytes of the view buffer, so a page is
 * 1760 and window_top divided by 80 is the number of rows above the window.
 */
#include "viewer/view_pager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view_rig.h"
#include "viewer/hex_line.h"

namespace folioglyph {
namespace {

using fake::KEY_DOWN;
using fake::KEY_END;
using fake::KEY_PAGE_DOWN;
using fake::KEY_PAGE_UP;
using fake::KEY_UP;
using platform::KeyWord;
using view_test::join;
using view_test::lines_text;
using view_test::numbered_lines;
using view_test::numbered_row;
using view_test::PagerRig;
using view_test::repeat;
using view_test::ScreenAtWait;

// What one wait of a run must show: the counter, and the text of some rows
// of the window (trailing blanks trimmed).
struct WaitExpectation {
  unsigned wait;  // counted from 0; -1 from the end when negative
  const char* lines_text;
  // Pairs of row number and expected text. Only the rows named here are compared, so a case lists
  // just the ones that prove its point.
  std::vector<std::pair<unsigned, std::string>> rows;
};

// One run of the pager. Index 0 in expected is the first draw and index n the screen after the nth
// key.
struct PagerCase {
  const char* name;
  std::string content;
  std::vector<KeyWord> keys;  // Esc follows them
  std::vector<WaitExpectation> expected;
};

// Runs one case on a rig of its own, so that no counter, window position or flag carries over from
// the case before it.
void check_case(const PagerCase& test) {
  SCOPED_TRACE(test.name);
  PagerRig rig;
  rig.view(test.content, test.keys);
  const std::vector<ScreenAtWait>& waits = rig.waits();
  // There is one wait before each key and one more for the Esc that view adds. A mismatch means
  // the pager took too many or too few keys, and the indexes below would then point at the wrong
  // screens.
  ASSERT_EQ(waits.size(), test.keys.size() + 1);
  for (const WaitExpectation& expected : test.expected) {
    SCOPED_TRACE("wait " + std::to_string(expected.wait));
    // at() throws on an index past the last wait, so a mistyped case fails instead of reading
    // outside the vector.
    const ScreenAtWait& screen = waits.at(expected.wait);
    EXPECT_EQ(lines_text(screen), expected.lines_text);
    for (const auto& [row, text] : expected.rows) {
      EXPECT_EQ(screen.row_trimmed(row), text) << "row " << row;
    }
  }
}

TEST(ViewPager, MovesAndCountsAtTheEndsOfShortContent) {
  const std::string blank;
  // The counter follows completed rows: 100 bytes fill one row and leave 20 on the next, giving 1.
  // From a full window it starts at 22, and PgDn adds 22 even if the new page is partly or wholly
  // blank, hence 44 for 23 lines. PgDn is refused once the window reaches past the content, Down
  // once the last line has risen to row 20. Going back subtracts the rows really moved: from
  // window_top 800 that is 800 / 80 = 10, so 32 becomes 22.
  const std::vector<PagerCase> cases = {
      {"empty input: blank window, LINES 0, no key moves it",
       "",
       {KEY_PAGE_DOWN, KEY_DOWN, KEY_END, KEY_PAGE_UP, KEY_UP},
       {{0, "LINES 0", {{0, blank}, {21, blank}}}, {5, "LINES 0", {{0, blank}, {21, blank}}}}},
      {"100 bytes without CR: 80 on row 0, 20 on row 1, LINES 1",
       std::string(100, 'x'),
       {KEY_PAGE_DOWN, KEY_DOWN},
       {{0, "LINES 1", {{0, std::string(80, 'x')}, {1, std::string(20, 'x')}, {2, blank}}},
        {2, "LINES 1", {{0, std::string(80, 'x')}}}}},
      {"22 lines: one PgDn shows a blank page, a second is refused",
       numbered_lines(22),
       {KEY_PAGE_DOWN, KEY_PAGE_DOWN, KEY_DOWN},
       {{0, "LINES 22", {{0, numbered_row(1)}, {21, numbered_row(22)}}},
        {1, "LINES 44", {{0, blank}, {21, blank}}},
        {2, "LINES 44", {{0, blank}}},
        {3, "LINES 44", {{0, blank}}}}},
      {"22 lines: Down is allowed once, leaving the last line on row 20",
       numbered_lines(22),
       {KEY_DOWN, KEY_DOWN},
       {{1, "LINES 23", {{0, numbered_row(2)}, {20, numbered_row(22)}, {21, blank}}},
        {2, "LINES 23", {{0, numbered_row(2)}, {20, numbered_row(22)}, {21, blank}}}}},
      {"23 lines: PgDn shows line 23 alone on row 0",
       numbered_lines(23),
       {KEY_PAGE_DOWN, KEY_PAGE_DOWN},
       {{1, "LINES 44", {{0, numbered_row(23)}, {1, blank}}},
        {2, "LINES 44", {{0, numbered_row(23)}}}}},
      {"23 lines: Down twice, then refused",
       numbered_lines(23),
       {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN},
       {{2, "LINES 24", {{0, numbered_row(3)}, {20, numbered_row(23)}, {21, blank}}},
        {4, "LINES 24", {{0, numbered_row(3)}, {20, numbered_row(23)}}}}},
      {"PgUp from window_top 800 goes to the top and lowers the counter by 10",
       numbered_lines(100),
       join({repeat(KEY_DOWN, 10), {KEY_PAGE_UP}}),
       {{10, "LINES 32", {{0, numbered_row(11)}}}, {11, "LINES 22", {{0, numbered_row(1)}}}}},
      {"PgUp a whole page, Up a line, neither above the top",
       numbered_lines(100),
       {KEY_PAGE_DOWN, KEY_PAGE_DOWN, KEY_PAGE_UP, KEY_UP, KEY_PAGE_UP, KEY_UP},
       {{3, "LINES 44", {{0, numbered_row(23)}}},
        {4, "LINES 43", {{0, numbered_row(22)}}},
        {5, "LINES 22", {{0, numbered_row(1)}}},
        {6, "LINES 22", {{0, numbered_row(1)}}}}},
      {"a text line longer than a row wraps onto the next",
       std::string(85, 'w') + "\r\nend\r\n",
       {},
       {{0, "LINES 3", {{0, std::string(80, 'w')}, {1, "wwwww\xAE"}, {2, "end\xAE"}}}}},
  };
  // A failed ASSERT in check_case returns from that function only, so the remaining cases still
  // run.
  for (const PagerCase& test : cases) check_case(test);
}

TEST(ViewPager, NumericKeypadKeysActByScanCode) {
  PagerRig rig;
  // NumLock on: 3 is PgDn, 2 Down, 9 PgUp, 8 Up.
  rig.view(numbered_lines(100), {fake::keypad_digit(3), fake::keypad_digit(2),
                                 fake::keypad_digit(8), fake::keypad_digit(9)});
  // Wait 0 is the first draw at 22. The four keys then give 22 + 22 = 44, 45, 44 again, and 22 at
  // the top.
  EXPECT_EQ(lines_text(rig.waits()[1]), "LINES 44");
  EXPECT_EQ(lines_text(rig.waits()[2]), "LINES 45");
  EXPECT_EQ(lines_text(rig.waits()[3]), "LINES 44");
  EXPECT_EQ(lines_text(rig.waits()[4]), "LINES 22");
}

TEST(ViewPager, OtherKeysDoNothingAndDrawNothing) {
  PagerRig rig;
  // The typed '3' belongs here although keypad 3 pages down: both are digits, but only the
  // keypad's scan code moves the window.
  std::vector<KeyWord> others = {fake::typed_key('a'), fake::typed_key('3'),  fake::KEY_ENTER,
                                 fake::KEY_TAB,        fake::KEY_HOME,        fake::KEY_LEFT,
                                 fake::KEY_RIGHT,      fake::function_key(1), fake::KEY_BACKSPACE,
                                 fake::KEY_INSERT,     fake::KEY_DELETE};
  // Down goes first so that wait 1, with the window already off the top, is the baseline. A key
  // that wrongly jumped to the top would then show.
  rig.view(numbered_lines(100), join({{KEY_DOWN}, others}));
  const auto& waits = rig.waits();
  // One wait for the first draw, one after Down and one after each other key.
  ASSERT_EQ(waits.size(), others.size() + 2);
  for (size_t i = 2; i < waits.size(); ++i) {
    SCOPED_TRACE("after other key " + std::to_string(i - 2));
    // cell_writes is a running total, so an equal value proves that nothing was written, even
    // where a redraw would have left the same text.
    EXPECT_EQ(waits[i].cell_writes, waits[1].cell_writes);
    EXPECT_EQ(waits[i].rows, waits[1].rows);
  }
  EXPECT_EQ(lines_text(waits.back()), "LINES 23");
}

TEST(ViewPager, RefusedPageDownStillRedraws) {
  PagerRig rig;
  // Ten lines do not fill the window, so PgDn cannot move it, yet the screen is drawn again. The
  // typed 'z' is the contrast: it adds no cell writes.
  rig.view(numbered_lines(10), {KEY_PAGE_DOWN, fake::typed_key('z')});
  EXPECT_GT(rig.waits()[1].cell_writes, rig.waits()[0].cell_writes);
  EXPECT_EQ(rig.waits()[2].cell_writes, rig.waits()[1].cell_writes);
}

TEST(ViewPager, WindowShowsBytesAsGlyphsAndCarriageReturnAsMark) {
  PagerRig rig;
  // The last piece needs its explicit length, because a plain literal would end at the zero byte
  // and lose the 'z'.
  rig.view(std::string("a\tb\x01\x07\xfe\xff\rnext\r\n") + std::string("\0z", 2), {});
  const ScreenAtWait& screen = rig.last();
  EXPECT_EQ(screen.rows[0].substr(0, 9), std::string("a\tb\x01\x07\xfe\xff\xae ", 9));
  for (unsigned column = 0; column < 80; ++column) {
    // Seven bytes come before the CR, so its mark lands in column 7 with attribute 0x19. The other
    // columns, including the blanks after the mark, keep 0x13.
    EXPECT_EQ(screen.attribute_at(0, column), column == 7 ? 0x19 : 0x13) << "column " << column;
  }
  EXPECT_EQ(screen.rows[1].substr(0, 5), "next\xae");
  EXPECT_EQ(screen.rows[2].substr(0, 3), std::string("\0z ", 3));
  // Rows below the content are blank but must still carry the window's attribute.
  for (unsigned row = 3; row < 22; ++row) {
    EXPECT_EQ(screen.attributes[row], std::string(80, '\x13')) << "row " << row;
  }
}

TEST(ViewPager, WindowShowsEveryByteInEveryColumn) {
  // Lines 0-15 end in a CR in columns 0-15; lines 16-21 are full of every
  // other byte value, each of them in many columns.
  std::string content;
  // The expected rows are built beside the content in the same loop, so both come from the same
  // byte sequence.
  std::vector<std::string> expected_chars(22), expected_attributes(22);
  uint8_t next = 0;
  // Hands out the byte values in order, wrapping from 255 to 0. LF and CR are skipped because they
  // shape lines instead of filling one plain cell.
  auto ordinary = [&next]() {
    while (next == 0x0A || next == 0x0D) ++next;
    return static_cast<char>(next++);
  };
  for (unsigned line = 0; line < 22; ++line) {
    const unsigned length = line < 16 ? line : 80;
    for (unsigned column = 0; column < length; ++column) content += ordinary();
    // Takes back the bytes just appended, which must happen before the CR LF is added below.
    expected_chars[line] = content.substr(content.size() - length);
    expected_attributes[line] = std::string(length, '\x13');
    if (line < 16) {
      content += "\r\n";
      expected_chars[line] += '\xae' + std::string(79 - length, ' ');
      expected_attributes[line] += '\x19' + std::string(79 - length, '\x13');
    }
  }
  PagerRig rig;
  rig.view(content, {});
  const ScreenAtWait& screen = rig.last();
  for (unsigned row = 0; row < 22; ++row) {
    EXPECT_EQ(screen.rows[row], expected_chars[row]) << "row " << row;
    EXPECT_EQ(screen.attributes[row], expected_attributes[row]) << "row " << row;
  }
}

// A hex view's lines as the output pump makes them.
std::string hex_lines(unsigned byte_count, Flag filtered_text_on) {
  CommandState state;
  // One HexLine and one state serve all lines, since the offset printed at the start of a line is
  // not passed in and has to run on from call to call.
  HexLine line(state);
  std::string text;
  for (unsigned at = 0; at < byte_count; at += 16) {
    // The last line may be short: 323 bytes give twenty lines of 16 and one of 3.
    uint8_t count = static_cast<uint8_t>(std::min(16u, byte_count - at));
    for (uint8_t i = 0; i < count; ++i) line.line_bytes[i] = static_cast<uint8_t>(at + i);
    // The count has to be in the state before build_hex_line, which is not given it as an
    // argument.
    state.line_byte_count = count;
    line.build_hex_line(filtered_text_on);
    text += reinterpret_cast<const char*>(line.hex_line_text.data());
  }
  return text;
}

TEST(ViewPager, HexLinesShowTheirCarriageReturnMarkInOneColumn) {
  for (Flag filtered : {FLAG_TRUE, FLAG_CLEAR}) {
    SCOPED_TRACE(filtered ? "filtered text on" : "filtered text off");
    // Ten columns of offset and 47 of hex digits end at column 56, so the mark follows in 57. With
    // filtered text, four blanks and 16 characters come in between: 57 + 4 + 16 = 77.
    unsigned mark_column = filtered ? 77 : 57;
    PagerRig rig;
    rig.state.hex_mode = FLAG_TRUE;
    rig.view(hex_lines(16 * 20 + 3, filtered), {});
    const ScreenAtWait& screen = rig.last();
    for (unsigned row = 0; row < 21; ++row) {
      SCOPED_TRACE("row " + std::to_string(row));
      EXPECT_EQ(screen.char_at(row, mark_column), 0xAE);
      EXPECT_EQ(screen.attribute_at(row, mark_column), 0x19);
      // The mark must be the last thing on the row. This also holds for row 20 with its 3 bytes,
      // so a short line is padded up to the mark column.
      EXPECT_EQ(screen.row_trimmed(row).size(), mark_column + 1);
    }
    // The last line starts at byte 320, which is 0x140, and its bytes are the low halves of the
    // offsets: 0x40, 0x41, 0x42.
    EXPECT_EQ(screen.rows[20].substr(0, 19), "00000140: 40 41 42 ");
    EXPECT_EQ(screen.row_trimmed(21), "");
    EXPECT_EQ(lines_text(screen), "LINES 21");
  }
}

TEST(ViewPager, StatusRowsOfAHexDirectoryView) {
  PagerRig rig;
  rig.state.hex_mode = FLAG_TRUE;
  rig.state.directory_mode = FLAG_TRUE;
  rig.set_complete_path("C:\\WORK\\DOCS");
  rig.view(hex_lines(64, FLAG_TRUE), {});
  const ScreenAtWait& screen = rig.last();
  EXPECT_EQ(screen.rows[22],
            "          00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F    0123456789012345   ");
  // The headings cover 77 columns: 10 blank, 47 of hex, 4 blank and 16 of text. The last 3 columns
  // have their own attribute.
  EXPECT_EQ(screen.attributes[22], std::string(77, '\x4F') + std::string(3, '\x40'));
  EXPECT_EQ(screen.row_trimmed(23), "Viewing Directory: C:\\WORK\\DOCS");
  EXPECT_EQ(screen.attributes[23],
            std::string(19, '\x07') + std::string(12, '\x0F') + std::string(49, '\x07'));
  EXPECT_EQ(screen.row_trimmed(24),
            "LINES 4  PgUp/Dn \x18\x19 (Limited Range Backwards) End Go to End Esc Abort");
  EXPECT_EQ(screen.attributes[24], std::string(7, '\x0A') + std::string(12, '\x0F') +
                                       std::string(26, '\x0D') + std::string(4, '\x0F') +
                                       std::string(10, '\x03') + std::string(4, '\x0F') +
                                       std::string(7, '\x03') + std::string(10, '\x07'));
  EXPECT_TRUE(screen.cursor_hidden);
}

TEST(ViewPager, StatusRowsOfATextFileView) {
  PagerRig rig;
  // The name is given in lower case and expected in capitals.
  rig.set_input_name("docs\\read-me.doc");
  rig.view("hello\r\n", {});
  const ScreenAtWait& screen = rig.last();
  EXPECT_EQ(screen.rows[22], std::string(80, ' '));
  EXPECT_EQ(screen.attributes[22], std::string(80, '\x40'));
  EXPECT_EQ(screen.row_trimmed(23), "FileName: \"DOCS\\READ-ME.DOC\"");
  EXPECT_EQ(screen.attributes[23], std::string(80, '\x07'));
}

TEST(ViewPager, LongNamesAreCutToTheirRowShowingTheirEnd) {
  struct NameCase {
    const char* name;
    Flag directory_mode;
    std::string text;
    std::string row_23;
  };
  // The label "Viewing Directory: " takes 19 of the 80 columns, which leaves 61. A longer path
  // shows "..." and its last 58 characters.
  const std::string path_61 = "C:\\" + std::string(58, 'P');
  const std::string path_77 = "C:\\" + std::string(59, 'A') + "\\LAST.DIRECTORY";
  // The label, its opening quote and the closing quote take 12 columns, which leaves 68. A longer
  // name shows "..." and its last 65 characters: 56 letters and the 9 of "\FILE.TXT".
  const std::string name_68 = std::string(64, 'n') + ".TXT";
  const std::string name_159 = std::string(150, 'a') + "\\FILE.TXT";
  const std::vector<NameCase> cases = {
      {"path of 61 fits", FLAG_TRUE, path_61, "Viewing Directory: " + path_61},
      {"path of 77 shows its end", FLAG_TRUE, path_77,
       "Viewing Directory: ..." + path_77.substr(77 - 58)},
      {"name of 68 fits", FLAG_CLEAR, name_68, "FileName: \"" + std::string(64, 'N') + ".TXT\""},
      {"name of 159 shows its end", FLAG_CLEAR, name_159,
       "FileName: \"..." + std::string(56, 'A') + "\\FILE.TXT\""},
  };
  for (const NameCase& test : cases) {
    SCOPED_TRACE(test.name);
    PagerRig rig;
    rig.state.directory_mode = test.directory_mode;
    rig.state.hex_mode = test.directory_mode;
    if (is_set(test.directory_mode)) {
      rig.set_complete_path(test.text.c_str());
    } else {
      rig.set_input_name(test.text.c_str());
    }
    // PgDn forces a second draw, so the loop below also checks that the name row survives a page
    // change.
    rig.view(numbered_lines(30), {KEY_PAGE_DOWN});
    for (const ScreenAtWait& screen : rig.waits()) {
      EXPECT_EQ(screen.row_trimmed(23), test.row_23);
      EXPECT_EQ(screen.row_trimmed(23).size(), std::min<size_t>(80, test.row_23.size()));
      // Text running past column 80 of row 23 would spill onto row 24, so the start of that row is
      // checked too.
      EXPECT_EQ(lines_text(screen).substr(0, 6), "LINES ");
    }
    EXPECT_EQ(rig.last().row_trimmed(0), numbered_row(23));
  }
}

TEST(ViewPager, LinesRowWithTheLargestCounterStaysOnItsRow) {
  PagerRig rig;
  // With this flag set before the view, the counter preset below is the one shown on row 24.
  rig.state.pager_started = FLAG_TRUE;  // as if the view had been running for long
  // The largest 32-bit value needs 13 characters with its commas. The whole text would then be 81
  // characters long, so the final "t" of "Abort" is dropped to stay within 80.
  rig.state.line_counter = 4294967295u;
  rig.screen.print_text(std::array<uint8_t, 4>{0xFF, 0x07, 0xFE, 0x00}.data());
  rig.view(numbered_lines(30), {});
  const ScreenAtWait& screen = rig.last();
  EXPECT_EQ(
      screen.rows[24],
      "LINES 4,294,967,295  PgUp/Dn \x18\x19 (Limited Range Backwards) End Go to End Esc Abor");
  // Nothing scrolled: the window is still in place.
  EXPECT_EQ(screen.row_trimmed(0), numbered_row(1));
  EXPECT_EQ(screen.row_trimmed(21), numbered_row(22));
}

TEST(ViewPager, ClearsTheScreenOnlyAtTheFirstDraw) {
  PagerRig rig;
  rig.view(numbered_lines(30), {KEY_PAGE_DOWN, KEY_PAGE_UP});
  int clears = 0;
  for (const std::string& call : rig.bios.calls()) {
    // Scrolling by 0 lines is the BIOS way to blank a whole window. The blank after the 0 in the
    // prefix keeps the match to that exact count.
    if (call.rfind("scroll_window_up 0 ", 0) == 0) ++clears;
  }
  EXPECT_EQ(clears, 1);
}

// Long content: lines numbered from 1, paged through one or more shifts.
TEST(ViewPager, PageDownAtTheRefillTopAsksForMoreAndShowsTheSamePage) {
  PagerRig rig;
  rig.view(numbered_lines(2000), repeat(KEY_PAGE_DOWN, 29));
  const auto& waits = rig.waits();
  // 28 pages down the window top is 49280 (line 617 on row 0).
  EXPECT_EQ(waits[28].row_trimmed(0), numbered_row(617));
  EXPECT_EQ(lines_text(waits[28]), "LINES 638");
  // The 29th reaches 51040: the buffer is shifted and the page drawn at 33440.
  EXPECT_EQ(waits[29].row_trimmed(0), numbered_row(639));
  EXPECT_EQ(waits[29].row_trimmed(21), numbered_row(660));
  EXPECT_EQ(lines_text(waits[29]), "LINES 660");
  // The top would be 51040. The shift drops the oldest 220 rows, 17600 bytes, so the same page now
  // starts at 51040 - 17600 = 33440.
  EXPECT_EQ(rig.state.window_top, 33440);
  // One fill to start the view and one after the shift.
  EXPECT_EQ(rig.fills, 2u);
}

TEST(ViewPager, DownIntoTheRefillTopAsksForMore) {
  PagerRig rig;
  // After 28 pages the top is 49280. Each Down adds 80, so the 22nd reaches 49280 + 1760 = 51040
  // and triggers the refill, and the 23rd shows that moving goes on normally after it.
  rig.view(numbered_lines(2000), join({repeat(KEY_PAGE_DOWN, 28), repeat(KEY_DOWN, 23)}));
  const auto& waits = rig.waits();
  EXPECT_EQ(waits[28 + 21].row_trimmed(0), numbered_row(638));
  EXPECT_EQ(waits[28 + 22].row_trimmed(0), numbered_row(639));
  EXPECT_EQ(lines_text(waits[28 + 22]), "LINES 660");
  EXPECT_EQ(waits[28 + 23].row_trimmed(0), numbered_row(640));
  EXPECT_EQ(rig.fills, 2u);
}

TEST(ViewPager, BackwardsStopsAtTheOldestLineInTheBuffer) {
  struct ShiftCase {
    unsigned pages_down;
    unsigned oldest_line;
  };
  // Each shift keeps the newest 440 lines: 29 pages down shift once, 39 twice.
  for (ShiftCase test : {ShiftCase{29, 221}, ShiftCase{39, 441}}) {
    SCOPED_TRACE("pages down: " + std::to_string(test.pages_down));
    for (KeyWord back : {KEY_PAGE_UP, KEY_UP}) {
      PagerRig rig;
      // The way back from 33440 is 19 pages or 418 single lines. 40 and 700 keys overshoot on
      // purpose, so the surplus ones must leave the window on the oldest line.
      rig.view(numbered_lines(3000), join({repeat(KEY_PAGE_DOWN, test.pages_down),
                                           repeat(back, back.scan_code == 0x49 ? 40 : 700)}));
      EXPECT_EQ(rig.last().row_trimmed(0), numbered_row(test.oldest_line));
      EXPECT_EQ(lines_text(rig.last()), "LINES " + std::to_string(test.oldest_line + 21));
      EXPECT_EQ(rig.state.window_top, 0);
    }
  }
}

TEST(ViewPager, EndRunsThroughShiftsToTheLastPageWithoutKeys) {
  PagerRig rig;
  rig.view(numbered_lines(70000), {KEY_END, KEY_PAGE_DOWN});
  const auto& waits = rig.waits();
  ASSERT_EQ(waits.size(), 3u);
  // 70000 lines: the last page starts at line 69983 (22 x 3181 + 1).
  EXPECT_EQ(waits[1].row_trimmed(0), numbered_row(69983));
  EXPECT_EQ(waits[1].row_trimmed(17), numbered_row(70000));
  EXPECT_EQ(waits[1].row_trimmed(18), "");
  EXPECT_EQ(lines_text(waits[1]), "LINES 70,004");
  EXPECT_EQ(lines_text(waits[2]), "LINES 70,004");
  // The run must be over once the last page is shown, or the pager would go on without waiting for
  // keys.
  EXPECT_EQ(rig.state.end_run, FLAG_CLEAR);
}

TEST(ViewPager, EndAfterARefusedPageDownOnlyClearsTheStop) {
  PagerRig rig;
  // Waits 1 to 5 follow the PgDn keys, 6 the PgUp, 7 and 8 the two End keys, 9 the second PgUp and
  // 10 the last End.
  rig.view(numbered_lines(100),
           join({repeat(KEY_PAGE_DOWN, 5), {KEY_PAGE_UP, KEY_END, KEY_END, KEY_PAGE_UP, KEY_END}}));
  const auto& waits = rig.waits();
  // Four pages reach line 89; the fifth PgDn is refused.
  EXPECT_EQ(lines_text(waits[4]), "LINES 110");
  EXPECT_EQ(lines_text(waits[5]), "LINES 110");
  EXPECT_EQ(lines_text(waits[6]), "LINES 88");
  // The first End only clears the stop: the pager waits without moving.
  EXPECT_EQ(lines_text(waits[7]), "LINES 88");
  EXPECT_EQ(waits[7].row_trimmed(0), numbered_row(67));
  // The second runs to the end.
  EXPECT_EQ(lines_text(waits[8]), "LINES 110");
  EXPECT_EQ(waits[8].row_trimmed(0), numbered_row(89));
  // With no refusal since, End runs at once.
  EXPECT_EQ(lines_text(waits[9]), "LINES 88");
  EXPECT_EQ(lines_text(waits[10]), "LINES 110");
}

TEST(ViewPager, ContentEndingAtTheBufferEndIsFoundAfterTheShift) {
  // 660 lines fill the buffer exactly: the end of the input is only seen
  // when the pager asks for more.
  PagerRig rig;
  // 660 rows are exactly 30 pages, and a window filled to its last row still lets the pager go on.
  // End therefore stops on a blank 31st page: 31 x 22 = 682.
  rig.view(numbered_lines(660), {KEY_END});
  EXPECT_EQ(rig.last().row_trimmed(0), "");
  EXPECT_EQ(lines_text(rig.last()), "LINES 682");
  EXPECT_EQ(rig.fills, 2u);
}

TEST(ViewPager, ByCharacterAndByRunShowTheSameScreens) {
  // The 700 lines pass the 660 rows the buffer holds, so both feeds go through a shift. The tail
  // adds a run longer than a row and CR and LF bytes out of their usual pairs.
  const std::string content = numbered_lines(700) + std::string(500, 'q') + "\r\r\n\n";
  const std::vector<KeyWord> keys = join({repeat(KEY_PAGE_DOWN, 31), repeat(KEY_UP, 5), {KEY_END}});
  PagerRig by_character;
  // Only the hand-over differs: this feed stops at the character that fills the buffer, while the
  // other offers up to 20000 bytes and moves on by the number the buffer reports as taken.
  by_character.view(content, keys, view_test::FeedStep::BY_CHARACTER);
  PagerRig by_run;
  by_run.view(content, keys, view_test::FeedStep::BY_RUN);
  // The lengths must match first, because the loop uses one index for both lists.
  ASSERT_EQ(by_character.waits().size(), by_run.waits().size());
  for (size_t i = 0; i < by_run.waits().size(); ++i) {
    EXPECT_EQ(by_character.waits()[i].rows, by_run.waits()[i].rows) << "wait " << i;
  }
}

}  // namespace
}  // namespace folioglyph
