// The S command and parse_hex_line.

#include "shell/starting_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/shell_fixture.h"

namespace shell_test {
namespace {

using folioglyph::ParseResult;

// Tests two separate readers of hexadecimal text. The S command is driven by keys through the
// whole program and judged by the screen and the address on the menu; it takes lower-case digits
// and colons. parse_hex_line is called directly and is stricter about case and blanks. Its result
// is split between the bytes in the HexLine and the count in the CommandState, which parsed()
// joins again. One test feeds it lines from build_hex_line, so a change to that layout must be
// made on both sides.
class StartingAddressTest : public ShellTest {
 protected:
  // The menu row starts at column 16 and has 40 characters before the address, which puts the
  // digits at columns 56 to 63. Rewording that row moves them.
  std::string menu_address() const { return pc->bios.row_text(11).substr(56, 8); }
};

TEST_F(StartingAddressTest, ScreenShowsTheValueAndADottedField) {
  // Without Enter the run stops inside the field, so the entry screen is still up.
  ASSERT_EQ(run_typing("S12"), RunEnd::WAITING_FOR_KEY);
  EXPECT_EQ(row(0), "  Set a Starting Address (Hex)  Now 00000000");
  // The widths add up to the 44 cells of the row: one blank, the 30-cell title, \" Now \" and
  // eight digits.
  EXPECT_EQ(attributes(0, 0, 44), attribute_run(0x08, 1) + attribute_run(0x30, 30) +
                                      attribute_run(0x07, 5) + attribute_run(0x0F, 8));
  EXPECT_EQ(row(1), "");
  EXPECT_EQ(row(2), " Note: \"Starting Address\" is for your reference if Viewing a File");
  EXPECT_EQ(row(3), " or (actual) directory in hexadecimal mode");
  EXPECT_EQ(attributes(2, 0, 1) + attributes(3, 1, 1), attribute_run(0x03, 2));
  EXPECT_EQ(row(4), "");
  // The typed digits overwrite the dots.
  EXPECT_EQ(row(5), " Enter 8 Hex \"digits\" (no spaces) > 12......");
  EXPECT_EQ(attributes(5, 0, 44), attribute_run(0x0A, 36) + attribute_run(0x0F, 8));
  EXPECT_EQ(pc->bios.cursor().row, 5);
  // The prompt takes 36 cells, so after two digits the cursor stands at 36 + 2 = 38.
  EXPECT_EQ(pc->bios.cursor().column, 38);
}

TEST_F(StartingAddressTest, EntriesAndWhatTheyLeave) {
  struct Case {
    const char* typed;
    const char* value;  // shown on the menu afterwards
  };
  // Each starts from 89ABCDEF.
  const Case cases[] = {
      {"0001f2a0\r", "0001F2A0"},
      {"0000:1234\r", "00001234"},
      {"123456789\r", "12345678"},
      {":::12:34:56:78:\r", "12345678"},
      {"ffffffff\r", "FFFFFFFF"},
      {"ZZ000000\r", "89ABCDEF"},
      {"\x1b", "89ABCDEF"},
      {"\r", "89ABCDEF"},
      // Fewer than four valid pairs are refused as a whole.
      {"1234\r", "89ABCDEF"},
      {"1234567\r", "89ABCDEF"},
      {"1234567G\r", "89ABCDEF"},
      {"12 34 56 78\r", "89ABCDEF"},
      {":\r", "89ABCDEF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.typed)));
    replace_machine();
    fake::make_floppy_with_pointer(pc->dos);
    // The first S stores a value that is not zero, so a refused entry can be told from one that
    // cleared the address.
    ASSERT_EQ(run_typing(std::string("S89abcdef\rS") + c.typed), RunEnd::WAITING_FOR_KEY);
    EXPECT_EQ(menu_address(), c.value);
    // One set for the first pass and one after each S; a refused or abandoned entry starts a new
    // pass as well.
    EXPECT_EQ(video_mode_sets(), 3);
  }
}

TEST_F(StartingAddressTest, ValueSurvivesTheMenuAndLaterPasses) {
  // The address has to outlast redraws by T and a further S left with Esc. Three toggles in all
  // take YES to NO.
  ASSERT_EQ(run_typing("S0001f2a0\rTTS\x1bT"), RunEnd::WAITING_FOR_KEY);
  EXPECT_EQ(menu_address(), "0001F2A0");
  EXPECT_EQ(row(13).substr(16), "Toggle add text (filtered ascii) NO");
}

class ParseHexLineTest : public ::testing::Test {
 protected:
  // No length is passed, so the parser depends on the zero that c_str() puts after the text.
  ParseResult parse(const std::string& text) {
    return folioglyph::parse_hex_line(reinterpret_cast<const uint8_t*>(text.c_str()), hex_line,
                                      state);
  }
  std::vector<uint8_t> parsed() const {
    return std::vector<uint8_t>(hex_line.line_bytes.begin(),
                                hex_line.line_bytes.begin() + state.line_byte_count);
  }
  // hex_line is constructed from state, and members are built in the order they are declared, so
  // state must stay first.
  folioglyph::CommandState state;
  folioglyph::HexLine hex_line{state};
};

TEST_F(ParseHexLineTest, ReadsBackExactlyTheBytesAHexLineShows) {
  for (folioglyph::Flag filtered : {folioglyph::FLAG_TRUE, folioglyph::FLAG_CLEAR}) {
    for (uint8_t count : {1, 2, 15, 16}) {
      SCOPED_TRACE(testing::Message() << int(count) << " bytes, filtered " << int(filtered));
      std::vector<uint8_t> bytes;
      // The values run 0x0F, 0x2F, 0x4F up to 0xEF and wrap at the ninth byte: 0x20 * 8 + 0x0F is
      // 0x10F, cut to 0x0F.
      for (uint8_t i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(0x20 * i + 0x0F));
      std::copy(bytes.begin(), bytes.end(), hex_line.line_bytes.begin());
      state.line_byte_count = count;
      hex_line.set_running_address(0xFEDCBA98);
      hex_line.build_hex_line(filtered);
      // Clearing the bytes after the line is built makes sure that those compared below came from
      // the parser.
      hex_line.line_bytes.fill(0);
      ASSERT_EQ(folioglyph::parse_hex_line(hex_line.hex_line_text.data(), hex_line, state),
                ParseResult::PARSED);
      EXPECT_EQ(parsed(), bytes);
    }
  }
}

TEST_F(ParseHexLineTest, StopsWhereTheRulesSay) {
  struct Case {
    std::string text;
    std::vector<uint8_t> bytes;
  };
  // Everything before the first blank is skipped, then each byte needs one blank and two digits.
  // In \"ABCD\\r 41\" the line ends before any blank, so nothing is read; in \" 41 4\" the half
  // pair is dropped and 0x41 kept.
  const Case cases[] = {
      {"", {}},
      {"ABCD", {}},
      {"ABCD\r 41", {}},
      {"00000000:41 42", {}},  // a colon must be followed by a blank
      {"00000000: 41 42", {0x41, 0x42}},
      {"X 41 42", {0x41, 0x42}},
      {" 41  42", {0x41}},  // two blanks end the columns
      {" 41 4g", {0x41}},   // digits are upper case only
      {" 41 42\r43", {0x41, 0x42}},
      {" 41 42x 43", {0x41, 0x42}},
      {" 4", {}},
      {" 41 4", {0x41}},
      {"  41", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    ParseResult result = parse(c.text);
    // All cases share one state, so the parser must set the count back to 0 when it finds no
    // bytes, or parsed() would return those of an earlier case.
    EXPECT_EQ(result, c.bytes.empty() ? ParseResult::NO_BYTES : ParseResult::PARSED);
    EXPECT_EQ(parsed(), c.bytes);
  }
}

TEST_F(ParseHexLineTest, HoldsAtMost16Bytes) {
  std::string text = "00000000:";
  // Twenty pairs are offered; the four beyond the limit are ignored and the line still counts as
  // parsed.
  for (int i = 0; i < 20; ++i) text += " 7F";
  ASSERT_EQ(parse(text), ParseResult::PARSED);
  EXPECT_EQ(state.line_byte_count, 16);
}

}  // namespace
}  // namespace shell_test
