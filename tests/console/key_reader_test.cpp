/*
 * Feeds scripted key words into the fake BIOS, reads them back through KeyReader and checks the
 * result together with what happened on the screen. The two readers differ in their side effects:
 * read_key echoes the characters it accepts through the ScreenWriter, while read_menu_key
 * upper-cases a letter and leaves the screen alone. any_key_prompt is tested here as well, because
 * its echo follows the rules of read_key. A test case builds its own ConsoleRig, so writer
 * position, attribute and key queue do not carry over from one key to the next.
 */
#include "console/key_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/prompts.h"
#include "console/screen_text.h"
#include "console_rig.h"

namespace folioglyph {
namespace {

using fake::alt_keypad;
using fake::ctrl_key;
using fake::function_key;
using fake::keypad_digit;
using fake::typed_key;

// There is no field for the expected scan code: the test requires the scan code of the pushed key
// to come back unchanged.
struct KeyCase {
  const char* name;
  platform::KeyWord key;
  KeyKind kind;
  uint8_t char_code;  // what the result carries
  bool echoed;
};

std::string describe(platform::KeyWord key) {
  char text[32];
  std::snprintf(text, sizeof text, "key %02X/%02X", key.char_code, key.scan_code);
  return text;
}

// The filter of read_key outside a line: which keys come back as what, and
// which are echoed.
TEST(KeyReader, ReadKeyFiltersAndEchoes) {
  // The character alone does not decide the kind. '7' from the top row is a KEY_CHAR, but the same
  // '7' from the keypad is a KEY_NONE that still carries the character, so the scan code has to be
  // looked at too. The 0xE0 case shows the same rule for a high character.
  const std::vector<KeyCase> cases = {
      {"letter", typed_key('q'), KeyKind::KEY_CHAR, 'q', true},
      {"digit of the top row", typed_key('7'), KeyKind::KEY_CHAR, '7', true},
      {"Esc", fake::KEY_ESC, KeyKind::KEY_ESCAPE, 0x1B, false},
      {"Ctrl+[ is Esc", {0x1B, 0x1A}, KeyKind::KEY_ESCAPE, 0x1B, false},
      {"Enter", fake::KEY_ENTER, KeyKind::KEY_CHAR, 0x0D, true},
      {"Tab", fake::KEY_TAB, KeyKind::KEY_NONE, 0x09, false},
      {"Shift+Tab", fake::KEY_SHIFT_TAB, KeyKind::KEY_NONE, 0x00, false},
      {"F1", function_key(1), KeyKind::KEY_NONE, 0x00, false},
      {"F10", function_key(10), KeyKind::KEY_NONE, 0x00, false},
      {"Up", fake::KEY_UP, KeyKind::KEY_NONE, 0x00, false},
      {"PgDn", fake::KEY_PAGE_DOWN, KeyKind::KEY_NONE, 0x00, false},
      {"Del", fake::KEY_DELETE, KeyKind::KEY_NONE, 0x00, false},
      {"keypad 7 with NumLock", keypad_digit(7), KeyKind::KEY_NONE, '7', false},
      {"keypad 0 with NumLock", keypad_digit(0), KeyKind::KEY_NONE, '0', false},
      {"keypad minus", {'-', 0x4A}, KeyKind::KEY_NONE, '-', false},
      {"keypad plus", {'+', 0x4E}, KeyKind::KEY_NONE, '+', false},
      {"keypad point", {'.', 0x53}, KeyKind::KEY_NONE, '.', false},
      {"Alt+letter", {0x00, 0x1E}, KeyKind::KEY_NONE, 0x00, false},
      {"Ctrl+H is a character", ctrl_key('H'), KeyKind::KEY_CHAR, 0x08, true},
      {"Alt+keypad 0xE0 with a scan code in the ignored range",
       {0xE0, 0x48},
       KeyKind::KEY_NONE,
       0xE0,
       false},
      {"Alt+keypad 200", alt_keypad(200), KeyKind::KEY_CHAR, 200, true},
  };
  for (const KeyCase& test : cases) {
    SCOPED_TRACE(std::string(test.name) + " " + describe(test.key));
    ConsoleRig rig;
    // Starting away from row 0, column 0 makes both a new line and a clear visible as a change of
    // the writer's position.
    rig.screen.move_to(5, 10);
    rig.pc.bios.push_key(test.key);
    uint64_t writes_before = rig.pc.bios.active_text_memory().visible_cell_writes();
    KeyResult result = rig.keys.read_key();
    EXPECT_EQ(result.kind, test.kind);
    EXPECT_EQ(result.char_code, test.char_code);
    EXPECT_EQ(result.scan_code, test.key.scan_code);
    // Either sign counts as an echo, because a code such as Enter acts by moving the writer while
    // a letter also fills a cell. For a key that must stay silent, the comparison with false
    // demands that neither happened.
    bool moved = rig.screen.writer_row() != 5 || rig.screen.writer_col() != 10;
    bool wrote = rig.pc.bios.active_text_memory().visible_cell_writes() != writes_before;
    EXPECT_EQ(moved || wrote, test.echoed);
  }
}

// "AB" fills columns 10 and 11 and leaves the writer at 12. The echo steps back to 11 and blanks
// that cell, so A stays and both the writer and the visible cursor end at 11.
TEST(KeyReader, BackspaceOutsideALineBlanksTheCellBehindTheWriter) {
  for (platform::KeyWord key : {fake::KEY_BACKSPACE, fake::KEY_CTRL_BACKSPACE}) {
    SCOPED_TRACE(describe(key));
    ConsoleRig rig;
    rig.screen.move_to(5, 10);
    rig.screen.print_text(screen_text("AB", ST_KEEP_CURSOR));
    rig.pc.bios.push_key(key);
    KeyResult result = rig.keys.read_key();
    EXPECT_EQ(result.kind, KeyKind::KEY_NONE);
    // Both keys must report the plain Backspace pair 08/0E here, whereas read_menu_key hands
    // Ctrl+Backspace back with its own character 0x7F.
    EXPECT_EQ(result.char_code, 0x08);
    EXPECT_EQ(result.scan_code, 0x0E);
    EXPECT_EQ(rig.row_from(5, 10, 2), "A ");
    EXPECT_EQ(rig.screen.writer_col(), 11);
    EXPECT_EQ(rig.pc.bios.cursor().column, 11);
  }
}

// 0xFE is the clear code of the screen texts. The key is still returned as a character, but its
// echo wipes the text, fills the screen with the current attribute 0x1E and sends the writer to
// row 0, column 0.
TEST(KeyReader, EchoOfAControlCodeByteActsAsThatCode) {
  ConsoleRig rig;
  rig.screen.print_text(screen_text(attribute(0x1E), "text on the screen"));
  rig.pc.bios.push_key(alt_keypad(0xFE));
  KeyResult result = rig.keys.read_key();
  EXPECT_EQ(result.kind, KeyKind::KEY_CHAR);
  EXPECT_EQ(result.char_code, 0xFE);
  EXPECT_EQ(rig.pc.bios.row_text(0), std::string(80, ' '));
  EXPECT_EQ(rig.pc.bios.attribute_at(0, 0), 0x1E);
  EXPECT_EQ(rig.screen.writer_row(), 0);
  EXPECT_EQ(rig.screen.writer_col(), 0);
}

TEST(KeyReader, MenuKeysAreUpperCasedAndNeverEchoed) {
  struct MenuCase {
    platform::KeyWord key;
    KeyKind kind;
    uint8_t char_code;
  };
  // '{' is the byte right after 'z', so it catches a case conversion whose range is one too long.
  // 0xFE would clear the screen if it were echoed, and Enter would start a new line.
  const std::vector<MenuCase> cases = {
      {typed_key('v'), KeyKind::KEY_CHAR, 'V'},
      {typed_key('X'), KeyKind::KEY_CHAR, 'X'},
      {typed_key('1'), KeyKind::KEY_CHAR, '1'},
      {typed_key('{'), KeyKind::KEY_CHAR, '{'},
      {fake::KEY_ENTER, KeyKind::KEY_CHAR, 0x0D},
      {alt_keypad(0xFE), KeyKind::KEY_CHAR, 0xFE},
      {alt_keypad(0xE1), KeyKind::KEY_CHAR, 0xE1},
      {fake::KEY_BACKSPACE, KeyKind::KEY_NONE, 0x08},
      {fake::KEY_CTRL_BACKSPACE, KeyKind::KEY_NONE, 0x7F},
      {fake::KEY_ESC, KeyKind::KEY_ESCAPE, 0x1B},
      {fake::KEY_PAGE_DOWN, KeyKind::KEY_NONE, 0x00},
      {keypad_digit(3), KeyKind::KEY_NONE, '3'},
      {fake::KEY_TAB, KeyKind::KEY_NONE, 0x09},
  };
  for (const MenuCase& test : cases) {
    SCOPED_TRACE(describe(test.key));
    ConsoleRig rig;
    rig.screen.move_to(5, 10);
    rig.screen.print_text(screen_text("menu", ST_KEEP_CURSOR));
    std::string screen_before = rig.pc.bios.screen_text();
    uint64_t writes_before = rig.pc.bios.active_text_memory().visible_cell_writes();
    rig.pc.bios.push_key(test.key);
    KeyResult result = rig.keys.read_menu_key();
    EXPECT_EQ(result.kind, test.kind);
    EXPECT_EQ(result.char_code, test.char_code);
    EXPECT_EQ(result.scan_code, test.key.scan_code);
    // The write counter also catches a cell rewritten with the character it already held, which
    // the text comparison below cannot see.
    EXPECT_EQ(rig.pc.bios.active_text_memory().visible_cell_writes(), writes_before);
    EXPECT_EQ(rig.pc.bios.screen_text(), screen_before);
    // "menu" was printed from column 10, so the writer must still stand at 10 + 4 = 14.
    EXPECT_EQ(rig.screen.writer_col(), 14);
    // New lines and beeps go out through DOS, so an empty console output rules out both.
    EXPECT_TRUE(rig.pc.dos.console_output().empty());
  }
}

// The silence of read_menu_key must last for one call only. 'a' leaves no trace and 'b' lands in
// column 0, hence "b " and not "ab".
TEST(KeyReader, AfterAMenuKeyReadKeyEchoesAgain) {
  ConsoleRig rig;
  rig.pc.bios.push_keys({typed_key('a'), typed_key('b')});
  rig.keys.read_menu_key();
  rig.keys.read_key();
  EXPECT_EQ(rig.row_from(0, 0, 2), "b ");
}

TEST(KeyReader, AnyKeyPromptTakesEveryKeyAndEchoesAPrintableOne) {
  struct PromptCase {
    platform::KeyWord key;
    char echoed;  // the cell after the prompt
  };
  for (PromptCase test : {PromptCase{typed_key('q'), 'q'}, PromptCase{fake::KEY_ESC, ' '},
                          PromptCase{fake::KEY_DOWN, ' '}, PromptCase{keypad_digit(5), ' '}}) {
    SCOPED_TRACE(describe(test.key));
    ConsoleRig rig;
    rig.screen.move_to(3, 0);
    rig.screen.print_text(screen_text(attribute(0x0C), "Error", ST_KEEP_CURSOR));
    // The second key is there to stay behind: one key left in the queue afterwards proves that the
    // prompt took exactly one.
    rig.pc.bios.push_keys({test.key, typed_key('z')});
    any_key_prompt(rig.keys);
    EXPECT_EQ(rig.pc.bios.keys_left(), 1u);
    // "Error" takes columns 0-4 and " PRESS ANY KEY" the 14 columns 5-18, so an echoed character
    // lands in column 19.
    EXPECT_EQ(rig.row_from(3, 0, 20), std::string("Error PRESS ANY KEY") + test.echoed);
    EXPECT_EQ(rig.pc.bios.attribute_at(3, 5), 0x87);
    EXPECT_EQ(rig.pc.bios.attribute_at(3, 18), 0x87);
    EXPECT_EQ(rig.screen.text_attribute(), 0x07);
    if (test.echoed != ' ') {
      EXPECT_EQ(rig.pc.bios.attribute_at(3, 19), 0x07);
    }
  }
}

// Kept as it is: Backspace at the prompt is echoed like any Backspace outside
// a line, so it blanks the prompt's last letter.
TEST(KeyReader, AnyKeyPromptBackspaceBlanksThePromptsLastLetter) {
  ConsoleRig rig;
  rig.screen.move_to(3, 0);
  rig.pc.bios.push_key(fake::KEY_BACKSPACE);
  any_key_prompt(rig.keys);
  // Printed from column 0, the prompt covers columns 0-13 and leaves the writer at 14. The
  // Backspace echo blanks column 13 in 0x07, the attribute in force once the prompt's own 0x87 is
  // over.
  EXPECT_EQ(rig.row_from(3, 0, 15), " PRESS ANY KE  ");
  EXPECT_EQ(rig.pc.bios.attribute_at(3, 13), 0x07);
}

TEST(KeyReader, AnyKeyPromptHidesTheCursorWhileItWaits) {
  ConsoleRig rig;
  rig.screen.move_to(3, 0);
  // Esc is not echoed, so the cursor state seen after the call is the one the prompt set.
  rig.pc.bios.push_key(fake::KEY_ESC);
  any_key_prompt(rig.keys);
  EXPECT_TRUE(rig.pc.bios.cursor_hidden());
}

}  // namespace
}  // namespace folioglyph
