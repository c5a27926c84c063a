/*
 * Checks the conversions between numbers and text: decimal output with thousands separators, bytes
 * to and from pairs of hex digits, and upper-casing. The byte functions are tried with all 256
 * values, while print_decimal is tested on chosen values and read back from the screen it draws
 * on.
 */
#include "console/number_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/screen_writer.h"
#include "console_rig.h"
#include "shared/to_upper.h"

namespace folioglyph {
namespace {

TEST(NumberText, PrintDecimalGroupsByThousands) {
  struct DecimalCase {
    uint32_t value;
    const char* printed;
  };
  // Values such as 10001 and 100010000 have zeros inside a group, which must be printed, while
  // zeros in front of the first digit must not.
  const std::vector<DecimalCase> cases = {
      {0, "0"},
      {7, "7"},
      {999, "999"},
      {1000, "1,000"},
      {9999, "9,999"},
      {10000, "10,000"},
      {10001, "10,001"},
      {100000, "100,000"},
      {1000000, "1,000,000"},
      {1234567, "1,234,567"},
      {99990000, "99,990,000"},
      {100000000, "100,000,000"},
      {100010000, "100,010,000"},
      {655359999, "655,359,999"},
      // Past the largest value its callers pass: still correct.
      {655360000, "655,360,000"},
      {1000000000, "1,000,000,000"},
      {4294967295u, "4,294,967,295"},
  };
  for (const DecimalCase& test : cases) {
    SCOPED_TRACE(test.value);
    ConsoleRig rig;
    rig.screen.move_to(6, 2);
    rig.screen.set_attribute(0x0C);
    // The value is passed as two 16-bit halves, high one first: 1234567 is 18 * 65536 + 54919, so
    // the call gets 18 and 54919.
    print_decimal(rig.screen, static_cast<uint16_t>(test.value >> 16),
                  static_cast<uint16_t>(test.value & 0xFFFF));
    std::string printed = test.printed;
    EXPECT_EQ(rig.row_from(6, 2, printed.size() + 1), printed + " ");
    EXPECT_EQ(rig.pc.bios.attribute_at(6, 2), 0x0C);
    // The visible cursor must follow the number: "1,000" printed from column 2 leaves it at 2 + 5
    // = 7. The two cells to the left stay blank, so the number is not padded.
    EXPECT_EQ(rig.pc.bios.cursor().column, 2 + printed.size());
    EXPECT_EQ(rig.row_from(6, 0, 2), "  ");
  }
}

TEST(NumberText, ByteToHexIsTwoUpperCaseDigits) {
  for (unsigned byte = 0; byte < 256; ++byte) {
    char expected[3];
    std::snprintf(expected, sizeof expected, "%02X", byte);
    auto pair = byte_to_hex(static_cast<uint8_t>(byte));
    EXPECT_EQ(std::string({static_cast<char>(pair[0]), static_cast<char>(pair[1])}), expected);
  }
}

TEST(NumberText, HexDigitsAreUpperCaseOnly) {
  for (unsigned byte = 0; byte < 256; ++byte) {
    bool digit = (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'F');
    EXPECT_EQ(is_hex_digit(static_cast<uint8_t>(byte)), digit) << "byte " << byte;
  }
}

TEST(NumberText, HexPairToByte) {
  struct PairCase {
    char high;
    char low;
    int byte;  // -1: fails
  };
  // '/' and ':' are the neighbours of '0'-'9', and '@' and 'G' those of 'A'-'F', so an off-by-one
  // range check fails here. Lower-case digits are refused as well.
  const std::vector<PairCase> cases = {
      {'0', '0', 0x00}, {'F', 'F', 0xFF}, {'9', 'A', 0x9A}, {'A', '9', 0xA9}, {'1', 'F', 0x1F},
      {'f', 'f', -1},   {'G', '0', -1},   {'0', 'G', -1},   {'@', '0', -1},   {'0', ':', -1},
      {'/', '0', -1},   {' ', '0', -1},   {'0', '\0', -1},  {'a', '0', -1},
  };
  for (const PairCase& test : cases) {
    SCOPED_TRACE(std::string("pair ") + test.high + test.low);
    auto byte = hex_pair_to_byte(static_cast<uint8_t>(test.high), static_cast<uint8_t>(test.low));
    if (test.byte < 0) {
      EXPECT_FALSE(byte.has_value());
    } else {
      ASSERT_TRUE(byte.has_value());
      EXPECT_EQ(*byte, test.byte);
    }
  }
  // Every byte goes there and back.
  for (unsigned value = 0; value < 256; ++value) {
    auto pair = byte_to_hex(static_cast<uint8_t>(value));
    // An empty optional never equals a number, so this also fails if a valid pair is rejected.
    EXPECT_EQ(hex_pair_to_byte(pair[0], pair[1]), value);
  }
}

TEST(NumberText, ToUpperChangesOnlyAToZ) {
  for (unsigned byte = 0; byte < 256; ++byte) {
    // Lower and upper case letters lie 32 apart: 'a' is 97 and 'A' is 65. Bytes above 0x7F must
    // stay as they are.
    unsigned expected = byte >= 'a' && byte <= 'z' ? byte - 32 : byte;
    EXPECT_EQ(to_upper(static_cast<uint8_t>(byte)), expected) << "byte " << byte;
  }
}

}  // namespace
}  // namespace folioglyph
