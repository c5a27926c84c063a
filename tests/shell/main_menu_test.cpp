// The main menu cell for cell, T, and the keys that do nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/command_key_table.h"
#include "shell/shell_fixture.h"
#include "shell/starting_address.h"

namespace shell_test {
namespace {

// Compares the menu on the fake screen with a table of expected texts and attributes, both at
// start-up and after keys. menu_rows lists only the cells the menu fills; expect_menu lays them
// over blank rows and checks the full screen, so a stray character in an empty row fails too. The
// address and the YES or NO are the only varying parts, and each test passes in what its keys
// should have made of them. Counts of mode sets, cell writes and key reads then tell a redraw from
// a key that was ignored.
struct TextRun {
  uint8_t attribute;
  std::string text;
};

// A row as the menu draws it: blanks in 0x07 around runs from a column on.
struct ExpectedRow {
  unsigned row;
  unsigned column;
  // Each run begins where the one before it ended, so a longer text shifts everything to its
  // right.
  std::vector<TextRun> runs;
};

// With banner set, left and right are ignored and both edges are vertical lines. Every row is 28
// cells wide: 24 inside, two edges and a blank at either end, which covers columns 25 to 52.
std::string box_row(uint8_t left, uint8_t right, bool banner) {
  std::string inside = banner ? " Folioglyphometer  V1.6 " : std::string(24, '\xC4');
  return std::string(" ") + static_cast<char>(banner ? 0xB3 : left) + inside +
         static_cast<char>(banner ? 0xB3 : right) + " ";
}

std::vector<ExpectedRow> menu_rows(const std::string& address, const std::string& yes_or_no) {
  return {
      {0, 25, {{0x1E, box_row(0xDA, 0xBF, false)}}},
      {1, 25, {{0x1E, box_row(0, 0, true)}}},
      {2, 25, {{0x1E, box_row(0xC0, 0xD9, false)}}},
      {7, 16, {{0x0F, "C"}, {0x0A, "reate a hexadecimal image file of a directory"}}},
      {9,
       16,
       {{0x0F, "D"},
        {0x0A, "irectory to a file"},
        {0x0B, " (Copy actual directory ("},
        {0x0F, "\"back up\""},
        {0x0B, "))"}}},
      {11,
       16,
       {{0x0F, "S"},
        {0x0A, "et \"starting address\""},
        {0x02, " (reference), "},
        {0x07, "now "},
        {0x0F, address}}},
      {13,
       16,
       {{0x0F, "T"}, {0x0A, "oggle "}, {0x02, "add text (filtered ascii) "}, {0x0F, yes_or_no}}},
      {15,
       16,
       {{0x0F, "V"}, {0x0A, "iew a file or directory "}, {0x02, "in Hexadecimal or Text Mode"}}},
      {17, 16, {{0x0F, "R"}, {0x0A, "eplace or Restore "}, {0x02, "a directory (Saved Back Up)"}}},
      {19, 16, {{0x0A, "e"}, {0x0F, "X"}, {0x0A, "it  "}, {0x08, "V1.60006"}}},
  };
}

class MainMenuTest : public ShellTest {
 protected:
  // Every cell of the 25 rows: characters and attributes.
  void expect_menu(const std::string& address, const std::string& yes_or_no) {
    std::vector<ExpectedRow> rows = menu_rows(address, yes_or_no);
    for (unsigned r = 0; r < 25; ++r) {
      // Rows missing from the table keep these defaults and are therefore checked to be blank.
      std::string text(80, ' ');
      std::string attrs(80, '\x07');
      for (const ExpectedRow& expected : rows) {
        if (expected.row != r) continue;
        unsigned column = expected.column;
        for (const TextRun& run : expected.runs) {
          text.replace(column, run.text.size(), run.text);
          // Text and attributes are replaced over the same span, so both stay 80 long. A run
          // passing column 79 would lengthen them and fail the comparison.
          attrs.replace(column, run.text.size(), attribute_run(run.attribute, run.text.size()));
          column += static_cast<unsigned>(run.text.size());
        }
      }
      // This uses the untrimmed row_text, because row() would hide differences in trailing blanks.
      EXPECT_EQ(pc->bios.row_text(r), text) << "row " << r;
      EXPECT_EQ(attributes(r, 0, 80), attrs) << "row " << r;
    }
  }
};

TEST_F(MainMenuTest, AtStartUpEveryCellAsDrawn) {
  ASSERT_EQ(run({}), RunEnd::WAITING_FOR_KEY);
  expect_menu("00000000", "YES");
  EXPECT_TRUE(pc->bios.cursor_hidden());
  EXPECT_EQ(video_mode_sets(), 1);
}

TEST_F(MainMenuTest, ToggleRedrawsTheWholeMenu) {
  // The setting starts at YES and each T or t flips it, so \"TtT\" goes NO, YES, NO.
  const std::pair<const char*, const char*> cases[] = {
      {"T", "NO"}, {"t", "NO"}, {"TT", "YES"}, {"TtT", "NO"}};
  for (const auto& [keys, shown] : cases) {
    SCOPED_TRACE(keys);
    replace_machine();
    fake::make_floppy_with_pointer(pc->dos);
    ASSERT_EQ(run_typing(keys), RunEnd::WAITING_FOR_KEY);
    expect_menu("00000000", shown);
    // T stays at the menu: no new pass, no reset, no video mode.
    EXPECT_EQ(video_mode_sets(), 1);
  }
}

TEST_F(MainMenuTest, ShowsTheAddressSetByS) {
  ASSERT_EQ(run_typing("S0001f2a0\r"), RunEnd::WAITING_FOR_KEY);
  expect_menu("0001F2A0", "YES");
}

TEST_F(MainMenuTest, KeysOutsideTheTableDoNothingAndDoNotRedraw) {
  // A run without keys gives the baseline. The second machine starts the same way, so any
  // difference in the counts comes from the keys alone.
  ASSERT_EQ(run({}), RunEnd::WAITING_FOR_KEY);
  uint64_t writes_at_menu = pc->bios.active_text_memory().visible_cell_writes();
  uint64_t reads_at_menu = pc->bios.key_reads();

  // Ctrl with T or X is included because the plain letters do act at the menu.
  const std::vector<platform::KeyWord> keys = {
      fake::typed_key('Q'),  fake::typed_key('q'),   fake::KEY_ESC,       fake::KEY_UP,
      fake::KEY_PAGE_DOWN,   fake::function_key(1),  fake::KEY_BACKSPACE, fake::KEY_TAB,
      fake::keypad_digit(7), fake::KEY_ENTER,        fake::ctrl_key('T'), fake::ctrl_key('X'),
      fake::typed_key('1'),  fake::alt_keypad(0xFE), fake::typed_key(' ')};
  replace_machine();
  fake::make_floppy_with_pointer(pc->dos);
  ASSERT_EQ(run(keys), RunEnd::WAITING_FOR_KEY);
  EXPECT_EQ(pc->bios.active_text_memory().visible_cell_writes(), writes_at_menu);
  // Each key is read exactly once: the baseline covers the final wait, and the 15 keys add 15
  // reads.
  EXPECT_EQ(pc->bios.key_reads(), reads_at_menu + keys.size());
  EXPECT_EQ(video_mode_sets(), 1);
  expect_menu("00000000", "YES");
}

TEST_F(MainMenuTest, NeverScrolls) {
  ASSERT_EQ(run_typing("TT"), RunEnd::WAITING_FOR_KEY);
  for (const std::string& call : pc->bios.calls()) {
    // rfind with position 0 is a prefix test. Scrolling by 0 lines over rows 0 to 24 and columns 0
    // to 79 is the BIOS way to clear the screen, so it is the one form allowed.
    if (call.rfind("scroll_window_up", 0) == 0) {
      EXPECT_EQ(call.rfind("scroll_window_up 0 0 0 24 79", 0), 0u) << call;
    }
  }
  EXPECT_EQ(pc->dos.console_output().find('\n'), std::string::npos);  // no new line at all
}

TEST(CommandKeyTable, SIsTheStartingAddressCommandAndTAndXAreNotCommands) {
  EXPECT_EQ(folioglyph::find_command('S'),
            folioglyph::Command{&folioglyph::starting_address_command});
  // Lookup goes by the exact byte: 's' finds nothing although 'S' does, so a caller must raise the
  // case first. A key without a command yields an empty Command.
  for (uint8_t key : std::vector<uint8_t>{'T', 'X', 'Q', 's', 0x1B, 0x00}) {
    EXPECT_EQ(folioglyph::find_command(key), folioglyph::Command{}) << int(key);
  }
}

}  // namespace
}  // namespace shell_test
