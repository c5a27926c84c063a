/*
 * Types whole lines into LineInput and compares the stored bytes with the echo on the screen, the
 * beeps and the fields of the shared CommandState. Keys are queued before read_line is called, and
 * the call takes them through KeyReader until Enter or Esc ends the line. An empty line counts as
 * cancelled even when Enter ends it. Buffer and screen can differ on purpose, for instance after a
 * wrapped echo or a typed control code, so the tests check them separately.
 */
#include "console/line_input.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/screen_text.h"
#include "console_rig.h"

namespace folioglyph {
namespace {

using fake::typed_key;
using fake::typed_keys;
using platform::KeyWord;

// Joins the pieces in order, so that a case can mix typed strings with single special keys.
std::vector<KeyWord> keys_of(std::initializer_list<std::vector<KeyWord>> pieces) {
  std::vector<KeyWord> keys;
  for (const auto& piece : pieces) keys.insert(keys.end(), piece.begin(), piece.end());
  return keys;
}

// Single keys are kept as one-element vectors so that they can serve as pieces for keys_of.
const std::vector<KeyWord> ENTER = {fake::KEY_ENTER};
const std::vector<KeyWord> ESC = {fake::KEY_ESC};
const std::vector<KeyWord> BACKSPACE = {fake::KEY_BACKSPACE};

// The keys must include the one that ends the line, because the test expects an empty queue
// afterwards. The screen text usually ends in a blank to show that nothing was echoed beyond the
// line.
struct LineCase {
  const char* name;
  std::vector<KeyWord> keys;
  LineResult result;
  std::string line;    // input_line up to its 0x00, when accepted
  std::string screen;  // row 4 from column 10 (the prompt stands in columns 0-9)
  uint64_t beeps;
};

// The search for the 0x00 is bounded by the size of the buffer, so a line that lacks its end
// cannot make the test read past it.
std::string typed_line(const LineInput& input) {
  const auto& line = input.input_line();
  return std::string(reinterpret_cast<const char*>(line.data()),
                     strnlen(reinterpret_cast<const char*>(line.data()), line.size()));
}

TEST(LineInput, KeysAndTheLineTheyLeave) {
  // Ctrl+H and Backspace both carry character 0x08, yet the first is stored and shown as a
  // character while the second deletes. A Backspace on an empty line must not touch the screen
  // either, or it would eat into the prompt.
  const std::vector<LineCase> cases = {
      {"Esc first", ESC, LineResult::CANCELLED, "", "  ", 0},
      {"Esc after typing", keys_of({typed_keys("AB"), ESC}), LineResult::CANCELLED, "", "AB", 0},
      {"Enter first cancels", ENTER, LineResult::CANCELLED, "", "  ", 0},
      {"Backspace first does nothing, not even on the screen",
       keys_of({BACKSPACE, BACKSPACE, typed_keys("X"), ENTER}), LineResult::ACCEPTED, "X", "X ", 0},
      {"A B Backspace C Enter", keys_of({typed_keys("AB"), BACKSPACE, typed_keys("C"), ENTER}),
       LineResult::ACCEPTED, "AC", "AC ", 0},
      {"Backspace down to empty, then Backspace again",
       keys_of({typed_keys("AB"), BACKSPACE, BACKSPACE, BACKSPACE, typed_keys("D"), ENTER}),
       LineResult::ACCEPTED, "D", "D ", 0},
      {"Backspace down to empty, then Enter cancels", keys_of({typed_keys("A"), BACKSPACE, ENTER}),
       LineResult::CANCELLED, "", "  ", 0},
      {"Ctrl+Backspace is a Backspace",
       keys_of({typed_keys("AB"), {fake::KEY_CTRL_BACKSPACE}, ENTER}), LineResult::ACCEPTED, "A",
       "A ", 0},
      {"keypad digits, Tab, F-keys and cursor keys never reach the line",
       keys_of({{fake::keypad_digit(1), fake::keypad_digit(9), fake::KEY_TAB, fake::KEY_SHIFT_TAB,
                 fake::function_key(1), fake::function_key(10), fake::KEY_UP, fake::KEY_LEFT,
                 fake::KEY_HOME, fake::KEY_END, fake::KEY_PAGE_DOWN, fake::KEY_DELETE},
                typed_keys("Z"),
                ENTER}),
       LineResult::ACCEPTED, "Z", "Z ", 0},
      {"Ctrl+H is stored as a character", keys_of({{fake::ctrl_key('H')}, typed_keys("i"), ENTER}),
       LineResult::ACCEPTED, "\x08i", "\x08i", 0},
      {"Ctrl letters are stored", keys_of({{fake::ctrl_key('A'), fake::ctrl_key('Z')}, ENTER}),
       LineResult::ACCEPTED, "\x01\x1A", "\x01\x1A", 0},
      {"blanks and lower case are kept", keys_of({typed_keys("a b\\c.d"), ENTER}),
       LineResult::ACCEPTED, "a b\\c.d", "a b\\c.d ", 0},
  };
  for (const LineCase& test : cases) {
    SCOPED_TRACE(test.name);
    ConsoleRig rig;
    rig.screen.move_to(4, 0);
    // The nine characters of "Prompt > " and the glyph fill columns 0-9, so typing starts at
    // column 10. The glyph in column 9 is the first cell that a Backspace going too far would
    // blank.
    rig.screen.print_text(screen_text("Prompt > ", glyph(0xB3), ST_KEEP_CURSOR));
    rig.pc.bios.push_keys(test.keys);
    LineResult result = rig.line.read_line();
    EXPECT_EQ(result, test.result);
    EXPECT_EQ(rig.pc.bios.keys_left(), 0u);
    if (result == LineResult::ACCEPTED) {
      EXPECT_EQ(typed_line(rig.line), test.line);
      // input_length is one more than the number of characters: the line "AC" gives 3. After a
      // cancelled line neither the length nor the buffer is checked.
      EXPECT_EQ(rig.state.input_length, test.line.size() + 1);
    }
    EXPECT_EQ(rig.row_from(4, 0, 10), "Prompt > \xB3");
    EXPECT_EQ(rig.row_from(4, 10, test.screen.size()), test.screen);
    EXPECT_EQ(rig.pc.bios.beep_count(), test.beeps);
    // The flag has to be cleared on both ways out, Enter and Esc, since KeyReader works on the
    // same CommandState.
    EXPECT_FALSE(is_set(rig.state.line_input_active));
  }
}

TEST(LineInput, EnterIsEchoedAsANewLine) {
  // Without text the line is cancelled, but the Enter is echoed all the same, so the writer
  // reaches row 5, column 0 in both rounds.
  for (bool with_text : {false, true}) {
    SCOPED_TRACE(with_text);
    ConsoleRig rig;
    rig.screen.move_to(4, 10);
    if (with_text) rig.pc.bios.push_keys(typed_keys("abc"));
    rig.pc.bios.push_key(fake::KEY_ENTER);
    rig.line.read_line();
    EXPECT_EQ(rig.screen.writer_row(), 5);
    EXPECT_EQ(rig.screen.writer_col(), 0);
    EXPECT_EQ(rig.pc.bios.cursor().row, 5);
  }
}

TEST(LineInput, BackspaceAfterAWrappedEchoBlanksTheCurrentRowOnly) {
  ConsoleRig rig;
  // X and Y fill columns 78 and 79, which wraps the writer to row 4, column 0 before the Backspace
  // arrives. The step left does nothing there, so Z goes into column 0 of row 4.
  rig.screen.move_to(3, 78);
  rig.pc.bios.push_keys(keys_of({typed_keys("XY"), BACKSPACE, typed_keys("Z"), ENTER}));
  ASSERT_EQ(rig.line.read_line(), LineResult::ACCEPTED);
  EXPECT_EQ(typed_line(rig.line), "XZ");
  // The buffer dropped Y, but ST_LEFT does not leave row 4, so Y stays above.
  EXPECT_EQ(rig.row_from(3, 78, 2), "XY");
  EXPECT_EQ(rig.row_from(4, 0, 2), "Z ");
}

// The echo of 0xFE clears prompt and 'A' and moves the writer home, so 'B' appears at row 0,
// column 0. The stored line keeps all three bytes, and the cleared cells take the current
// attribute 0x0F.
TEST(LineInput, TypedClearCodeActsWhenEchoedAndIsStored) {
  ConsoleRig rig;
  rig.screen.move_to(4, 0);
  rig.screen.print_text(screen_text(attribute(0x0F), "Name > ", ST_KEEP_CURSOR));
  rig.pc.bios.push_keys(
      keys_of({typed_keys("A"), {fake::alt_keypad(0xFE)}, typed_keys("B"), ENTER}));
  ASSERT_EQ(rig.line.read_line(), LineResult::ACCEPTED);
  // The literal is split because 'B' is a hex digit and would otherwise be read as part of the
  // \xFE escape.
  EXPECT_EQ(typed_line(rig.line),
            "A\xFE"
            "B");
  EXPECT_EQ(rig.row_from(0, 0, 2), "B ");
  EXPECT_EQ(rig.row_from(4, 0, 8), std::string(8, ' '));
  EXPECT_EQ(rig.pc.bios.attribute_at(4, 0), 0x0F);
}

TEST(LineInput, EchoUsesTheCurrentAttribute) {
  ConsoleRig rig;
  // The second attribute comes after "> " and draws nothing itself: columns 0 and 1 stay 0x0A, and
  // the typed 'k' in column 2 is the first cell in 0x0F.
  rig.screen.print_text(screen_text(attribute(0x0A), "> ", attribute(0x0F), ST_KEEP_CURSOR));
  rig.pc.bios.push_keys(keys_of({typed_keys("k"), ENTER}));
  rig.line.read_line();
  EXPECT_EQ(rig.pc.bios.attribute_at(0, 0), 0x0A);
  EXPECT_EQ(rig.pc.bios.attribute_at(0, 2), 0x0F);
}

TEST(LineInput, TheLineIsHeldWithinInputLine) {
  struct LimitCase {
    const char* name;
    uint16_t limit;   // passed to read_line
    size_t typed;     // characters typed before Enter
    size_t accepted;  // characters in the line
  };
  // Characters past the limit are dropped with one beep apiece, and Enter still accepts the line.
  // With a limit of 500 and 170 typed characters, the buffer's own bound holds: 159 are kept and
  // 11 beeps sound.
  const std::vector<LimitCase> cases = {
      {"159 characters fit", INPUT_LINE_CHARACTERS, 159, 159},
      {"the 160th is refused", INPUT_LINE_CHARACTERS, 160, 159},
      {"far past the end", INPUT_LINE_CHARACTERS, 400, 159},
      {"a limit above the room is cut to it", 500, 170, 159},
      {"RESTORE's name: 69 fit", 69, 69, 69},
      {"RESTORE's name: the 70th is refused", 69, 72, 69},
  };
  for (const LimitCase& test : cases) {
    SCOPED_TRACE(test.name);
    ConsoleRig rig;
    rig.screen.move_to(2, 0);
    std::string typed;
    // Cycling through the alphabet makes neighbouring characters differ, so a lost or doubled one
    // changes the text.
    for (size_t i = 0; i < test.typed; ++i) typed.push_back(static_cast<char>('a' + i % 26));
    rig.pc.bios.push_keys(typed_keys(typed));
    rig.pc.bios.push_key(fake::KEY_ENTER);
    ASSERT_EQ(rig.line.read_line(test.limit), LineResult::ACCEPTED);
    EXPECT_EQ(typed_line(rig.line), typed.substr(0, test.accepted));
    EXPECT_EQ(rig.pc.bios.beep_count(), test.typed - test.accepted);
    // Refused characters are not echoed: the echo is exactly the accepted line.
    std::string echoed;
    // Three rows are 240 cells, enough for the longest accepted line of 159 characters and the
    // blank that must follow it.
    for (unsigned row = 2; row < 5; ++row) echoed += rig.pc.bios.row_text(row);
    EXPECT_EQ(echoed.substr(0, test.accepted + 1), typed.substr(0, test.accepted) + " ");
  }
}

// After 159 x the 'y' is refused with the single beep. Backspace then frees the last place and 'z'
// takes it, which gives 158 x and a z.
TEST(LineInput, AFullLineStillTakesBackspaceAndEsc) {
  ConsoleRig rig;
  rig.pc.bios.push_keys(typed_keys(std::string(159, 'x')));
  rig.pc.bios.push_keys(keys_of({typed_keys("y"), BACKSPACE, typed_keys("z"), ENTER}));
  ASSERT_EQ(rig.line.read_line(), LineResult::ACCEPTED);
  EXPECT_EQ(typed_line(rig.line), std::string(158, 'x') + "z");
  EXPECT_EQ(rig.pc.bios.beep_count(), 1u);

  // The same rig reads a second line: Esc must still cancel after two more characters were refused
  // at the full buffer.
  rig.pc.bios.push_keys(typed_keys(std::string(161, 'x')));
  rig.pc.bios.push_key(fake::KEY_ESC);
  EXPECT_EQ(rig.line.read_line(), LineResult::CANCELLED);
}

TEST(LineInput, EachLineStartsEmpty) {
  ConsoleRig rig;
  // The second line is shorter than the first, so a missing end mark would show up as "2irst".
  rig.pc.bios.push_keys(keys_of({typed_keys("first"), ENTER, typed_keys("2"), ENTER}));
  ASSERT_EQ(rig.line.read_line(), LineResult::ACCEPTED);
  ASSERT_EQ(rig.line.read_line(), LineResult::ACCEPTED);
  EXPECT_EQ(typed_line(rig.line), "2");
}

}  // namespace
}  // namespace folioglyph
