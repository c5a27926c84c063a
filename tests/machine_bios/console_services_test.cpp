/*
 * Drives the console's character output through the BIOS services and then reads back the cursor,
 * the text cells and the bell count. The fixture builds the configuration, power switch, BIOS and
 * console once per test, and print() feeds characters one at a time. Tests place the cursor with
 * the BIOS first, so edge cases start at a known cell. They cover scrolling, control characters,
 * rows below the screen, a power cut and the monochrome adapter.
 */
#include "machine/bios/console_services.h"

#include <gtest/gtest.h>

namespace machine::bios {
namespace {

class Teletype : public ::testing::Test {
 protected:
  explicit Teletype(Adapter adapter = Adapter::VGA) : config_(config_for(adapter)) {}

  static MachineConfig config_for(Adapter adapter) {
    MachineConfig config;
    config.adapter = adapter;
    return config;
  }
  void print(const std::string& text) {
    for (char c : text) console_.display_character(static_cast<uint8_t>(c));
  }
  std::string row_text(uint32_t row) {
    std::string text;
    for (uint32_t column = 0; column < 80; ++column)
      text += static_cast<char>(text_.character_at(row * 80 + column));
    return text;
  }
  platform::CursorPosition cursor() { return bios_.get_cursor_position(0); }

  MachineConfig config_;
  // Members are built in the order they are declared: bios_ takes power_ and config_, and console_
  // takes bios_, so these lines must keep their order.
  PowerSwitch power_;
  BiosServices bios_{power_, config_};
  ConsoleServices console_{bios_, config_};
  platform::TextMemory& text_ = bios_.displayed_text_memory();
};

TEST_F(Teletype, CrLfOnLastRowScrollsAndLeavesCursorAt24Column0) {
  // Row r is filled with the letter 'A' + r, so rows 0 to 24 hold A to Y. After one scroll row 0
  // must hold B and row 23 must hold Y.
  for (uint32_t row = 0; row < 25; ++row) {
    for (uint32_t column = 0; column < 80; ++column)
      text_.write_cell(row * 80 + column, static_cast<uint8_t>('A' + row), 0x1E);
  }
  bios_.set_cursor_position(0, 24, 30);
  print("\r\n");
  EXPECT_EQ(cursor().row, 24);
  EXPECT_EQ(cursor().column, 0);
  EXPECT_EQ(row_text(0), std::string(80, 'B'));
  EXPECT_EQ(row_text(23), std::string(80, 'Y'));
  EXPECT_EQ(row_text(24), std::string(80, ' '));
  // The new row takes the attribute of the cell under the cursor.
  EXPECT_EQ(text_.attribute_at(24 * 80), 0x1E);
}

TEST_F(Teletype, LineFeedAboveLastRowOnlyMovesDown) {
  print("AB\r\nC");
  EXPECT_EQ(row_text(0).substr(0, 2), "AB");
  EXPECT_EQ(row_text(1).substr(0, 1), "C");
  EXPECT_EQ(cursor().row, 1);
  EXPECT_EQ(cursor().column, 1);
  // A line feed alone keeps the column: the cursor goes from row 1, column 1 to row 2, column 1.
  print("\n");
  EXPECT_EQ(cursor().row, 2);
  EXPECT_EQ(cursor().column, 1);
}

TEST_F(Teletype, LineFeedBelowScreenMovesDownWithoutScrolling) {
  // A marker in the top left cell: a scroll would carry it off the screen, so finding it
  // afterwards proves that none took place.
  text_.write_cell(0, 'T', 0x07);
  bios_.set_cursor_position(0, 25, 0);
  print("\r\nX");
  EXPECT_EQ(cursor().row, 26);
  EXPECT_EQ(text_.character_at(0), 'T');
  EXPECT_EQ(text_.character_at(26 * 80), 'X');
}

TEST_F(Teletype, WritesInCellsOwnAttributeAndWrapsAfterColumn79) {
  text_.write_cell(5 * 80 + 79, ' ', 0x4F);
  bios_.set_cursor_position(0, 5, 79);
  print("Z");
  EXPECT_EQ(text_.character_at(5 * 80 + 79), 'Z');
  EXPECT_EQ(text_.attribute_at(5 * 80 + 79), 0x4F);
  EXPECT_EQ(cursor().row, 6);
  EXPECT_EQ(cursor().column, 0);
}

TEST_F(Teletype, LastCellOfScreenScrolls) {
  text_.write_cell(0, 'T', 0x07);
  bios_.set_cursor_position(0, 24, 79);
  print("Q");
  // Q is written at row 24, column 79; the wrap that follows scrolls the screen, so it is found
  // one row higher.
  EXPECT_EQ(text_.character_at(23 * 80 + 79), 'Q');
  EXPECT_EQ(text_.character_at(0), ' ');
  EXPECT_EQ(cursor().row, 24);
  EXPECT_EQ(cursor().column, 0);
}

TEST_F(Teletype, BellRingsAndMovesNothing) {
  print("A\a");
  EXPECT_EQ(bios_.bell_count(), 1u);
  EXPECT_EQ(cursor().column, 1);
  EXPECT_EQ(row_text(0).substr(0, 2), "A ");
}

TEST_F(Teletype, BackspaceMovesLeftButNotPastColumn0) {
  print("AB\b");
  EXPECT_EQ(cursor().column, 1);
  print("\b\b\b");
  EXPECT_EQ(cursor().column, 0);
  EXPECT_EQ(row_text(0).substr(0, 2), "AB");
}

TEST_F(Teletype, StringStopsAtDollar) {
  const uint8_t text[] = "\aOK$NOT";
  console_.display_string(text);
  EXPECT_EQ(bios_.bell_count(), 1u);
  EXPECT_EQ(row_text(0).substr(0, 4), "OK  ");
}

TEST_F(Teletype, FarBelowTextMemoryWritesAreDropped) {
  // With two bytes a cell from segment B800, row 255 would begin at linear address 0xC1F60, inside
  // the 0x2000 bytes saved here from 0xC0000. A write that was not dropped would therefore change
  // them.
  const std::vector<uint8_t> beyond(bios_.memory().at(0xC000, 0),
                                    bios_.memory().at(0xC000, 0) + 0x2000);
  bios_.set_cursor_position(0, 253, 0);
  // Three line feeds from row 253 would lead to row 256, one more than a byte can hold.
  print("\r\n\r\n\r\nXYZ");
  EXPECT_EQ(cursor().row, 255);  // the cursor row stops at its largest value
  EXPECT_EQ(cursor().column, 3);
  EXPECT_EQ(
      std::vector<uint8_t>(bios_.memory().at(0xC000, 0), bios_.memory().at(0xC000, 0) + 0x2000),
      beyond);
}

TEST_F(Teletype, NothingOnceOff) {
  // cut() can leave by throwing PowerCut; it is caught here so that the test can go on and print
  // with the power off.
  try {
    power_.cut();
  } catch (const PowerCut&) {
  }
  print("AB\a\r\n");
  EXPECT_EQ(row_text(0).substr(0, 2), "  ");
  EXPECT_EQ(bios_.bell_count(), 0u);
  EXPECT_EQ(cursor().column, 0);
}

class MonoTeletype : public Teletype {
 protected:
  MonoTeletype() : Teletype(Adapter::MONO) {}
};

TEST_F(MonoTeletype, WritesIntoMonochromeMemoryAndScrollsThere) {
  bios_.set_cursor_position(0, 24, 0);
  print("M\r\n");
  EXPECT_EQ(bios_.text_memory(platform::MONO_TEXT_SEGMENT).character_at(23 * 80), 'M');
  EXPECT_EQ(bios_.text_memory(platform::COLOUR_TEXT_SEGMENT).character_at(24 * 80), ' ');
  // Row 25 is only partly there on a monochrome adapter: its end is dropped.
  bios_.set_cursor_position(0, 25, 40);
  print("abcdefghij");
  // Row 25 starts at cell 2000, so the letters go to cells 2040 to 2049. The eighth, h, takes cell
  // 2047, the last of 4 KiB; i would fall at offset 0x1000, which must stay zero.
  EXPECT_EQ(text_.character_at(25 * 80 + 47), 'h');
  EXPECT_EQ(*bios_.memory().at(platform::MONO_TEXT_SEGMENT, 0x1000), 0);
}

}  // namespace
}  // namespace machine::bios
