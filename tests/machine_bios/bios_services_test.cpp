/*
 * Holds the BIOS services to what a program can observe: cells in text memory, the cursor, the
 * BIOS data area, ports and keys. Two tests build a machine for each adapter in a table and
 * compare it with that row. The others use a fixture with a machine of default configuration, call
 * a service and read the result back through the displayed text memory. Cells there are numbered
 * row * 80 + column, and the count of visible cell writes shows whether a service touched the
 * screen at all. The last tests cover keys and what remains possible once the power is off.
 */
#include "machine/bios/bios_services.h"

#include <gtest/gtest.h>

namespace machine::bios {
namespace {

MachineConfig config_for(Adapter adapter) {
  MachineConfig config;
  config.adapter = adapter;
  return config;
}

// What a program should find on one adapter at power-on. The status port is not listed, as it is
// worked out from crt_base_port.
struct AdapterCase {
  Adapter adapter;
  uint8_t mode;
  uint16_t text_segment;
  uint16_t capacity_cells;
  uint16_t crt_base_port;
  bool ega_answers;
};

// VGA and CGA differ only in the last column, so the answer to the EGA information call is what
// tells them apart here. Capacities are in cells of two bytes: 16384 cells fill 32 KB, 2048 fill 4
// KB.
const AdapterCase ADAPTERS[] = {
    {Adapter::VGA, 3, 0xB800, 16384, 0x3D4, true},
    {Adapter::CGA, 3, 0xB800, 16384, 0x3D4, false},
    {Adapter::MONO, 7, 0xB000, 2048, 0x3B4, false},
};

TEST(BiosServices, PowerOnStateOfEachAdapter) {
  for (const AdapterCase& test : ADAPTERS) {
    PowerSwitch power;
    BiosServices bios(power, config_for(test.adapter));
    SCOPED_TRACE(static_cast<int>(test.adapter));
    EXPECT_EQ(bios.get_video_mode(), test.mode);
    EXPECT_EQ(bios.get_cursor_position(0).row, 0);
    EXPECT_EQ(bios.get_cursor_position(0).column, 0);
    platform::TextMemory& text = bios.text_memory(test.text_segment);
    // Compares addresses: the segment must lead to the very object that is displayed, not to one
    // with equal contents.
    EXPECT_EQ(&text, &bios.displayed_text_memory());
    EXPECT_EQ(text.capacity_cells(), test.capacity_cells);
    // The cells lie in the machine's own memory, so a program that writes through the segment and
    // one that uses TextMemory see the same bytes.
    EXPECT_EQ(text.cells(), bios.memory().at(test.text_segment, 0));
    // Runs over the whole capacity, not just the 2000 cells on screen, so the rows below the
    // screen must start blank too.
    for (uint32_t cell = 0; cell < text.capacity_cells(); ++cell) {
      ASSERT_EQ(text.character_at(cell), 0x20) << cell;
      ASSERT_EQ(text.attribute_at(cell), 0x07) << cell;
    }
    // The blanking at power-on is not counted, so the counter starts from zero for the program's
    // own writes.
    EXPECT_EQ(text.visible_cell_writes(), 0u);

    const platform::Memory& memory = bios.memory();
    EXPECT_EQ(memory.read_word(platform::BIOS_DATA_SEGMENT, platform::BIOS_CRT_BASE_PORT_OFFSET),
              test.crt_base_port);
    const uint8_t ega_byte =
        memory.read_byte(platform::BIOS_DATA_SEGMENT, platform::BIOS_EGA_INFORMATION_OFFSET);
    const uint8_t answer = bios.ega_information(platform::EGA_INFORMATION_SUBFUNCTION);
    // An adapter without this service leaves the subfunction number as it was, so an unchanged
    // value means no answer.
    EXPECT_EQ(answer != platform::EGA_INFORMATION_SUBFUNCTION, test.ega_answers);
    // A program takes the EGA or VGA as active only when it answers and bit 3 is clear.
    if (test.ega_answers) {
      EXPECT_EQ(ega_byte & 0x08, 0);
    }
  }
}

TEST(BiosServices, StatusPortRetraceBitToggles) {
  for (const AdapterCase& test : ADAPTERS) {
    PowerSwitch power;
    BiosServices bios(power, config_for(test.adapter));
    // Six above the base port: 3D4h gives 3DAh and 3B4h gives 3BAh.
    const uint16_t status_port = test.crt_base_port + 6;
    bool seen_on = false, seen_off = false;
    for (int read = 0; read < 4; ++read) {
      // The conditional picks which of the two flags to set, so both are true only if the bit was
      // seen in both states within four reads. A program that waits for retrace would hang on a
      // bit that never changes.
      const uint8_t status = bios.read_port(status_port);
      (status & platform::CRT_STATUS_RETRACE_BIT ? seen_on : seen_off) = true;
    }
    EXPECT_TRUE(seen_on && seen_off) << static_cast<int>(test.adapter);
    // The other adapter's status port is not there.
    EXPECT_EQ(bios.read_port(test.crt_base_port == 0x3D4 ? 0x3BA : 0x3DA), 0xFF);
  }
}

// GoogleTest makes a new fixture for each test, so a power cut or a filled screen does not carry
// over. The order of the members matters: bios_ is built with power_, and text_ refers to memory
// reached through bios_.
class VgaBios : public ::testing::Test {
 protected:
  PowerSwitch power_;
  BiosServices bios_{power_, MachineConfig{}};
  platform::TextMemory& text_ = bios_.displayed_text_memory();

  // Marks each cell with its row, in both character and attribute: row 0 is 'A' with 0, row 24 is
  // 'Y' with 18h. After a scroll, a cell then tells which row it came from.
  void fill_rows() {
    for (uint32_t row = 0; row < 25; ++row) {
      for (uint32_t column = 0; column < 80; ++column) {
        text_.write_cell(row * 80 + column, static_cast<uint8_t>('A' + row),
                         static_cast<uint8_t>(row));
      }
    }
  }
};

TEST_F(VgaBios, SetModeClearsAndHomes) {
  fill_rows();
  bios_.set_cursor_position(0, 10, 20);
  // Taken after fill_rows, whose own 2000 writes would otherwise be counted in. The difference of
  // exactly 2000 at the end means that each visible cell is written once.
  const uint64_t writes_before = text_.visible_cell_writes();
  bios_.set_video_mode(3);
  EXPECT_EQ(bios_.get_video_mode(), 3);
  EXPECT_EQ(bios_.get_cursor_position(0).row, 0);
  EXPECT_EQ(bios_.get_cursor_position(0).column, 0);
  for (uint32_t cell = 0; cell < 2000; ++cell) {
    ASSERT_EQ(text_.character_at(cell), 0x20);
    ASSERT_EQ(text_.attribute_at(cell), 0x07);
  }
  EXPECT_EQ(text_.visible_cell_writes() - writes_before, 2000u);
}

TEST_F(VgaBios, CursorRowOf25HidesIt) {
  bios_.set_cursor_position(0, 24, 79);
  EXPECT_TRUE(bios_.cursor_visible());
  // Row 24 is the last on screen, so 25 is the first that hides the cursor. The position is kept
  // as given and not clamped.
  bios_.set_cursor_position(0, 25, 0);
  EXPECT_FALSE(bios_.cursor_visible());
  EXPECT_EQ(bios_.get_cursor_position(0).row, 25);
  // The BIOS data area follows the cursor of page 0.
  EXPECT_EQ(bios_.memory().read_byte(platform::BIOS_DATA_SEGMENT, 0x51), 25);
}

TEST_F(VgaBios, ScrollCountZeroBlanksWindowInAttribute) {
  fill_rows();
  // A count of zero clears the whole window; it does not mean "move by nothing".
  bios_.scroll_window_up(0, 0, 0, 24, 79, 0x1E);
  for (uint32_t cell = 0; cell < 2000; ++cell) {
    ASSERT_EQ(text_.character_at(cell), 0x20) << cell;
    ASSERT_EQ(text_.attribute_at(cell), 0x1E) << cell;
  }
}

TEST_F(VgaBios, ScrollByCountMovesRowsInsideWindowOnly) {
  fill_rows();
  bios_.scroll_window_up(2, 5, 10, 9, 19, 0x40);
  for (uint32_t row = 0; row < 25; ++row) {
    for (uint32_t column = 0; column < 80; ++column) {
      const uint32_t cell = row * 80 + column;
      const bool inside = row >= 5 && row <= 9 && column >= 10 && column <= 19;
      uint8_t character = static_cast<uint8_t>('A' + row), attribute = static_cast<uint8_t>(row);
      // The window's edges are inclusive. With a count of 2, rows 5 to 7 take over rows 7 to 9, so
      // row 5 shows 'H' with attribute 7, and rows 8 and 9 are blanked in 40h. Everything outside
      // columns 10 to 19 keeps its own row's mark.
      if (inside && row + 2 <= 9) {
        character = static_cast<uint8_t>('A' + row + 2);
        attribute = static_cast<uint8_t>(row + 2);
      } else if (inside) {
        character = 0x20;
        attribute = 0x40;
      }
      ASSERT_EQ(text_.character_at(cell), character) << row << "," << column;
      ASSERT_EQ(text_.attribute_at(cell), attribute) << row << "," << column;
    }
  }
}

TEST_F(VgaBios, ScrollWindowIsHeldToTheScreen) {
  fill_rows();
  // Row 25 and below are not part of the screen; the window stops at row 24.
  text_.write_cell(25 * 80, 'Z', 0x70);
  // Bottom and right are far off the screen. Cell 1999, the last visible one, is blanked, while
  // the 'Z' in cell 2000 stays where it is.
  bios_.scroll_window_up(1, 0, 0, 200, 200, 0x07);
  EXPECT_EQ(text_.character_at(0), 'B');
  EXPECT_EQ(text_.character_at(24 * 80 + 79), 0x20);
  EXPECT_EQ(text_.character_at(25 * 80), 'Z');
}

TEST_F(VgaBios, ReadsCellUnderCursor) {
  text_.write_cell(3 * 80 + 7, 0xDB, 0x4F);
  bios_.set_cursor_position(0, 3, 7);
  const platform::CharacterAndAttribute cell = bios_.read_character_and_attribute(0);
  EXPECT_EQ(cell.character, 0xDB);
  EXPECT_EQ(cell.attribute, 0x4F);
}

TEST_F(VgaBios, WritesPastTextMemoryAreDropped) {
  // Cell 16384 would start 8000h bytes after B800:0000, which is C000:0000, so this byte shows
  // whether a write ran over the end.
  const uint8_t after_text_memory = *bios_.memory().at(0xC000, 0);
  text_.write_cell(16384, 'X', 0x07);
  const uint8_t pairs[] = {'A', 0x07, 'B', 0x07, 'C', 0x07};
  // Starts in the last cell: 'A' is stored and the two pairs after it are dropped, so a run across
  // the end is cut short rather than refused whole.
  text_.write_cells(16383, pairs, 3);
  EXPECT_EQ(text_.character_at(16383), 'A');
  EXPECT_EQ(*bios_.memory().at(0xC000, 0), after_text_memory);
  // Rows below the screen are written but not counted as visible.
  const uint64_t visible = text_.visible_cell_writes();
  text_.write_cell(30 * 80, 'Y', 0x07);
  EXPECT_EQ(text_.visible_cell_writes(), visible);
}

TEST_F(VgaBios, KeyReadWithoutKeyboardCutsPower) {
  // With no key source attached there is nothing to wait for, so the read ends the run by cutting
  // the power.
  EXPECT_THROW(bios_.read_key(), PowerCut);
  EXPECT_TRUE(power_.is_off());
}

TEST_F(VgaBios, NothingChangesOnceOff) {
  fill_rows();
  bios_.set_cursor_position(0, 4, 4);
  // Cutting the power throws, and the exception is caught here so that the test can go on using a
  // machine that is already off.
  try {
    power_.cut();
  } catch (const PowerCut&) {
  }
  const uint64_t writes = text_.visible_cell_writes();
  bios_.set_video_mode(3);
  bios_.scroll_window_up(0, 0, 0, 24, 79, 0x70);
  bios_.set_cursor_position(0, 9, 9);
  EXPECT_EQ(text_.visible_cell_writes(), writes);
  EXPECT_EQ(text_.character_at(0), 'A');
  EXPECT_EQ(bios_.get_cursor_position(0).row, 4);
  // Once the power is off, read_key returns a zero key and does not throw again, unlike the read
  // that cuts the power.
  const platform::KeyWord key = bios_.read_key();
  EXPECT_EQ(key.char_code, 0);
}

// A keyboard that gives its keys in order, for checking read_key's path.
class ListedKeys : public KeySource {
 public:
  // Never runs out: the character codes go up from 'a' with each call, while the second value
  // stays the same.
  platform::KeyWord wait_for_key() override { return {static_cast<uint8_t>('a' + next_++), 0x1E}; }

 private:
  int next_ = 0;
};

TEST_F(VgaBios, ReadKeyComesFromAttachedSource) {
  ListedKeys keys;
  // The source is handed over by address and must outlive the reads; keys lasts to the end of the
  // test body.
  bios_.attach_key_source(&keys);
  EXPECT_EQ(bios_.read_key().char_code, 'a');
  EXPECT_EQ(bios_.read_key().char_code, 'b');
}

}  // namespace
}  // namespace machine::bios
