/*
 * Checks the text, length and address arithmetic of single hex dump lines. Bytes and a count go in
 * through a small rig, one build call makes the line, and the tests compare the text with literals
 * or with a separately computed expected line. A line is an address of eight digits, a colon and a
 * blank, sixteen byte columns and, in the filtered form, a gap of four blanks and sixteen text
 * cells: 10 + 47 + 4 + 16 = 77 characters, or 57 without the text, before CR LF. The running
 * address lives on in the line object, so successive builds on one rig continue from each other.
 */
#include "viewer/hex_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shared/command_state.h"
#include "support/hex_dump_oracle.h"

namespace folioglyph {
namespace {

// state is declared before line because members are constructed in that order and line is given
// state.
struct HexRig {
  CommandState state;
  HexLine line{state};

  // Builds one line from bytes (16 at most) and returns its text up to the 0 byte.
  std::string build(const std::vector<uint8_t>& bytes, Flag filtered_text_on) {
    // Only the counted slots are written. Bytes of an earlier line stay in the others, so a build
    // that looked past the count would show them.
    for (size_t i = 0; i < bytes.size(); ++i) line.line_bytes[i] = bytes[i];
    state.line_byte_count = static_cast<uint8_t>(bytes.size());
    line.build_hex_line(filtered_text_on);
    return std::string(reinterpret_cast<const char*>(line.hex_line_text.data()));
  }

  // The lines of a whole input, 16 bytes a line, as the output pump makes them.
  std::vector<std::string> dump(const std::vector<uint8_t>& input, Flag filtered_text_on) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < input.size(); at += 16) {
      // The last piece may be short: 40 bytes give lines of 16, 16 and 8. An empty input gives no
      // line at all.
      size_t end = std::min(input.size(), at + 16);
      lines.push_back(build({input.begin() + at, input.begin() + end}, filtered_text_on));
    }
    return lines;
  }
};

// Values wrap at 256, so counting(16, 0xF0) ends exactly at 0xFF.
std::vector<uint8_t> counting(size_t count, uint8_t first = 0) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(first + i));
  return bytes;
}

TEST(HexLine, FullLineLayoutInBothForms) {
  HexRig rig;
  rig.line.set_running_address(0x00001000);
  // The bytes sit on both sides of the printable range: 0x7E shows as ~, while 0x00, 0x7F, 0x80,
  // 0xFF and 0x1F each leave a blank in the text.
  std::vector<uint8_t> bytes = {'H',  'e',  'l',  'l',  'o',  ',',  ' ', 0x00,
                                0x7E, 0x7F, 0x80, 0xFF, 0x1F, 0x20, 'z', '~'};
  EXPECT_EQ(rig.build(bytes, FLAG_TRUE),
            "00001000: 48 65 6C 6C 6F 2C 20 00 7E 7F 80 FF 1F 20 7A 7E    "
            "Hello,  ~     z~\r\n");
  // The address has moved from 1000 to 1010 because the build above already made one line.
  EXPECT_EQ(rig.build(bytes, FLAG_CLEAR),
            "00001010: 48 65 6C 6C 6F 2C 20 00 7E 7F 80 FF 1F 20 7A 7E\r\n");
}

TEST(HexLine, PartialLineLayoutInBothForms) {
  HexRig rig;
  rig.line.set_running_address(0xABCDEF01);
  // Thirteen missing columns take three blanks each, and 1 + 3 more make the gap. The fifteen
  // blanks after the A are CR, LF and the thirteen missing bytes.
  EXPECT_EQ(rig.build({0x41, 0x0D, 0x0A}, FLAG_TRUE), "ABCDEF01: 41 0D 0A" +
                                                          std::string(13 * 3 + 1 + 3, ' ') + "A" +
                                                          std::string(15, ' ') + "\r\n");
  EXPECT_EQ(rig.build({0x41, 0x0D, 0x0A}, FLAG_CLEAR),
            "ABCDEF11: 41 0D 0A" + std::string(13 * 3, ' ') + "\r\n");
}

TEST(HexLine, SeventeenBytesGiveTwoLinesOfEqualLength) {
  for (Flag filtered : {FLAG_TRUE, FLAG_CLEAR}) {
    SCOPED_TRACE(filtered);
    HexRig rig;
    // Counting from 0x30, the seventeenth byte is 0x40, the @ that stands alone on the second
    // line.
    auto lines = rig.dump(counting(17, 0x30), filtered);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].size(), lines[1].size());
    EXPECT_EQ(lines[1].size(), is_set(filtered) ? 79u : 59u);
    // The second line: one byte column, then fifteen of three blanks.
    EXPECT_EQ(lines[1].substr(0, 12), "00000010: 40");
    // Twelve characters are used by the address and one column, and 12 + 15 * 3 = 57 is where the
    // byte columns end.
    EXPECT_EQ(lines[1].substr(12, 45), std::string(45, ' '));
    if (is_set(filtered)) {
      EXPECT_EQ(lines[1].substr(57, 20), "    @" + std::string(15, ' '));
    }
  }
}

TEST(HexLine, EveryLineHasItsFormsLength) {
  for (Flag filtered : {FLAG_TRUE, FLAG_CLEAR}) {
    for (uint8_t count = 0; count <= 16; ++count) {
      SCOPED_TRACE(std::to_string(count) + (is_set(filtered) ? " filtered" : " plain"));
      HexRig rig;
      std::string text = rig.build(counting(count, 0xF0), filtered);
      size_t characters =
          is_set(filtered) ? HEX_LINE_FILTERED_CHARACTERS : HEX_LINE_PLAIN_CHARACTERS;
      ASSERT_EQ(text.size(), characters + 2);
      EXPECT_EQ(rig.line.hex_line_length(), characters + 2);
      EXPECT_EQ(text.substr(characters), "\r\n");
      EXPECT_EQ(rig.line.hex_line_text[characters + 2], 0x00);
      // Building uses up the count, so the next line is collected from zero.
      EXPECT_EQ(rig.state.line_byte_count, 0);
      // With filtered text off, the CR follows the last byte column's digits directly.
      if (!is_set(filtered) && count == 16) {
        // The sixteenth column starts at 10 + 15 * 3 = 55, which puts the CR at 57.
        EXPECT_EQ(text.substr(55, 3), "FF\r");
      }
    }
  }
}

TEST(HexLine, ColumnsLineUpWithTheViewHeader) {
  const std::string header =
      "          00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F    0123456789012345";
  HexRig rig;
  // Bytes 00 to 0F are their own column numbers, so the digits must equal the header's from column
  // 10 to 56. The address before them and the text after them differ from the header by nature and
  // are not compared.
  std::string text = rig.build(counting(16), FLAG_TRUE);
  for (size_t column = 10; column < 57; ++column) {
    EXPECT_EQ(text[column], header[column]) << "column " << column;
  }
  EXPECT_EQ(text.substr(57, 4), "    ");
  EXPECT_EQ(header.size(), 77u);
}

TEST(HexLine, FilteredTextMapping) {
  struct MapCase {
    uint8_t byte;
    char shown;
  };
  // Neighbours on each side of the limits: 0x20 and 0x21 below, 0x7E and 0x7F above.
  const std::vector<MapCase> cases = {{0x00, ' '}, {0x1F, ' '}, {0x20, ' '}, {0x21, '!'},
                                      {0x7E, '~'}, {0x7F, ' '}, {0x80, ' '}, {0xFF, ' '},
                                      {0x0D, ' '}, {'A', 'A'}};
  for (const MapCase& test : cases) {
    SCOPED_TRACE(static_cast<int>(test.byte));
    HexRig rig;
    std::string text = rig.build({'[', test.byte, ']'}, FLAG_TRUE);
    // Text cells begin at 10 + 47 + 4 = 61. The brackets prove that an unprintable byte keeps its
    // cell as a blank and does not pull the next one left.
    EXPECT_EQ(text.substr(61, 3), std::string("[") + test.shown + "]");
  }
}

TEST(HexLine, RunningAddressAdvancesBySixteenModuloTwoToThe32) {
  struct AddressCase {
    uint32_t start;
    std::vector<std::string> shown;
  };
  const std::vector<AddressCase> cases = {
      {0xFFFFFFF0, {"FFFFFFF0", "00000000", "00000010"}},
      {0x00000007, {"00000007", "00000017", "00000027"}},  // not a multiple of 16: kept
      {0x000000F8, {"000000F8", "00000108", "00000118"}},
      {0x00FFFFF5, {"00FFFFF5", "01000005", "01000015"}},
      {0xFFFFFFFF, {"FFFFFFFF", "0000000F", "0000001F"}},
  };
  for (const AddressCase& test : cases) {
    SCOPED_TRACE(test.start);
    HexRig rig;
    rig.line.set_running_address(test.start);
    auto lines = rig.dump(counting(40), FLAG_CLEAR);
    ASSERT_EQ(lines.size(), test.shown.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].substr(0, 8), test.shown[i]);
    // Three lines add 48 although the last holds only 8 bytes: the step is 16 a line, whatever the
    // count. The sum wraps as uint32_t, so 0xFFFFFFF0 ends at 0x20.
    EXPECT_EQ(rig.line.running_address_value(), test.start + 48u);
  }
}

TEST(HexLine, RunningAddressIsHeldMostSignificantByteFirst) {
  HexRig rig;
  rig.line.running_address = {0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(rig.build({}, FLAG_TRUE).substr(0, 10), "12345678: ");
  // 0x78 + 0x10 is 0x88, so only the last byte changes.
  EXPECT_EQ(rig.line.running_address, (std::array<uint8_t, 4>{0x12, 0x34, 0x56, 0x88}));
}

TEST(HexLine, ACountOfZeroGivesTheAddressAndBlanks) {
  HexRig rig;
  rig.line.set_running_address(0xCAFE0000);
  std::string text = rig.build({}, FLAG_TRUE);
  // The 67 blanks are 47 for the columns, 4 for the gap and 16 for the text.
  EXPECT_EQ(text, "CAFE0000: " + std::string(67, ' ') + "\r\n");
  EXPECT_EQ(rig.line.running_address_value(), 0xCAFE0010u);
}

TEST(HexLine, ACountAboveSixteenTakesSixteen) {
  HexRig rig;
  rig.line.line_bytes.fill(0xAA);
  // Set by hand, since build() would also store 200 bytes into line_bytes.
  rig.state.line_byte_count = 200;
  rig.line.build_hex_line(FLAG_TRUE);
  EXPECT_EQ(rig.line.hex_line_length(), 79u);
  EXPECT_EQ(rig.state.line_byte_count, 0);
}

TEST(HexLine, EveryByteValueInEveryColumnAndEveryCount) {
  struct LineCase {
    size_t count;
    uint8_t first;
    bool filtered;
  };
  std::vector<LineCase> cases;
  // Column i holds first + 17 * i modulo 256, so as first runs through 256 values, each column
  // sees all of them. The step of 17 changes both hex digits from one column to the next.
  for (unsigned first = 0; first < 256; ++first) {
    cases.push_back({16, static_cast<uint8_t>(first), true});
    cases.push_back({16, static_cast<uint8_t>(first), false});
  }
  for (size_t count = 0; count <= 16; ++count) {
    cases.push_back({count, 0x7A, true});
    cases.push_back({count, 0x7A, false});
  }
  // One rig serves all cases, so short lines are built over the leftovers of full ones. The
  // address passes zero after 0x1000 / 16 = 256 lines, well inside the run of 546.
  HexRig rig;
  uint32_t address = 0xFFFFF000;
  rig.line.set_running_address(address);
  for (const LineCase& test : cases) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < test.count; ++i)
      bytes.push_back(static_cast<uint8_t>(test.first + i * 17));
    ASSERT_EQ(rig.build(bytes, test.filtered ? FLAG_TRUE : FLAG_CLEAR),
              oracle::hex_line(address, bytes, test.filtered))
        << test.count << " bytes from " << int{test.first} << (test.filtered ? ", filtered" : "");
    address += 16;
  }
}

}  // namespace
}  // namespace folioglyph
