// The console's hot paths: one hex dump line, and a full screen of text.

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <vector>

#include "console/screen_text.h"
#include "console/screen_writer.h"
#include "platform/platform.h"
#include "shared/command_state.h"
#include "viewer/hex_line.h"

namespace {

using namespace folioglyph;

// Just enough PC for the screen writer: text memory, cursor and a teletype
// for new lines. Everything else answers with a harmless default.
class BenchBios final : public platform::Bios {
 public:
  // The memory view and the screen text both point into the arena, so the text cells are the same
  // bytes a caller reaches through memory(). The vector must keep its size from here on, as a
  // reallocation would leave both views pointing at freed storage.
  BenchBios()
      : arena_(platform::ARENA_BYTES, 0),
        memory_(arena_.data(), arena_.size()),
        text_(memory_.at(platform::COLOUR_TEXT_SEGMENT, 0), 16384) {}

  uint8_t get_video_mode() override { return 3; }
  void set_video_mode(uint8_t) override {}
  void set_cursor_position(uint8_t, uint8_t row, uint8_t column) override {
    cursor_ = {row, column};
  }
  platform::CursorPosition get_cursor_position(uint8_t) override { return cursor_; }
  // The line count and the window's corners are ignored: each call blanks the entire screen in the
  // given attribute. That does for a clear, but a caller scrolling by one line would lose all its
  // text.
  void scroll_window_up(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t attribute) override {
    for (uint32_t cell = 0; cell < platform::SCREEN_CELLS; ++cell)
      text_.write_cell(cell, ' ', attribute);
  }
  platform::CharacterAndAttribute read_character_and_attribute(uint8_t) override { return {}; }
  uint8_t ega_information(uint8_t) override { return 0x03; }
  platform::KeyWord read_key() override { return {0x0D, 0x1C}; }
  // Time moves one tick per read, not with the clock, so a loop that waits for the count to change
  // ends at its next read and adds no real delay to the timing.
  platform::TickCount read_tick_count() override { return {ticks_++, false}; }
  // Each port answers with the retrace bit set, so a wait for retrace to begin ends on its first
  // read. A loop waiting for the bit to clear would never end.
  uint8_t read_port(uint16_t) override { return platform::CRT_STATUS_RETRACE_BIT; }
  platform::TextMemory& text_memory(uint16_t) override { return text_; }
  platform::Memory& memory() override { return memory_; }

  // Acts on carriage return and line feed alone; other characters are dropped without being drawn
  // or moving the cursor.
  void teletype(uint8_t character) {
    if (character == 0x0D) {
      cursor_.column = 0;
    } else if (character == 0x0A) {
      if (cursor_.row < platform::SCREEN_ROWS - 1) {
        ++cursor_.row;
      } else {
        // On the bottom row the cursor stays put and the text moves up instead. A row is 80 cells
        // of a character and an attribute byte, hence 160 bytes; source and destination overlap,
        // which memmove allows and memcpy does not.
        uint8_t* cells = text_.mutable_cells();
        std::memmove(cells, cells + 160, (platform::SCREEN_CELLS - 80) * 2);
        for (uint32_t cell = platform::SCREEN_CELLS - 80; cell < platform::SCREEN_CELLS; ++cell) {
          // Only the character byte is blanked, so the new bottom row keeps the attributes of the
          // old one.
          cells[cell * 2] = ' ';
        }
        // The cells were changed through the raw pointer and not through write_cell, so the whole
        // screen is reported as written.
        text_.note_writes(0, platform::SCREEN_CELLS);
      }
    }
  }

 private:
  // Members are initialised in the order of declaration: the arena has to come before memory_, and
  // memory_ before text_, which is found through it.
  std::vector<uint8_t> arena_;
  platform::Memory memory_;
  platform::TextMemory text_;
  platform::CursorPosition cursor_;
  uint32_t ticks_ = 0;
};

class BenchDos final : public platform::Dos {
 public:
  // Keeps a reference, so the BenchBios must outlive this object; the benchmark declares it first
  // for that reason.
  explicit BenchDos(BenchBios& bios) : bios_(bios) {}
  void display_character(uint8_t character) override { bios_.teletype(character); }
  void display_string(const uint8_t*) override {}
  uint8_t get_current_drive() override { return 2; }
  platform::DosVersion get_version() override { return {}; }
  platform::DosResult<uint16_t> resize_memory(uint16_t, uint16_t) override {
    return fail<uint16_t>();
  }
  platform::DosResult<uint16_t> allocate_memory(uint16_t) override { return fail<uint16_t>(); }
  uint16_t program_segment() override { return 0x0800; }
  void terminate(uint8_t) override {}
  platform::DosError lock_logical_volume(uint8_t, uint8_t, uint16_t) override { return NO; }
  platform::DosError unlock_logical_volume(uint8_t) override { return NO; }
  platform::DosResult<uint16_t> create_file(const char*, uint16_t) override {
    return fail<uint16_t>();
  }
  platform::DosResult<uint16_t> open_file(const char*, platform::OpenAccess) override {
    return fail<uint16_t>();
  }
  platform::DosResult<uint16_t> read_file(uint16_t, uint16_t, uint8_t*) override {
    return fail<uint16_t>();
  }
  platform::DosResult<uint16_t> write_file(uint16_t, uint16_t, const uint8_t*) override {
    return fail<uint16_t>();
  }
  platform::DosResult<uint32_t> move_file_pointer(uint16_t, platform::SeekMethod,
                                                  int32_t) override {
    return fail<uint32_t>();
  }
  platform::DosError close_file(uint16_t) override { return NO; }
  platform::DosError get_current_directory(uint8_t, char* buffer) override {
    // Success with an empty path, which in DOS terms is the root directory, as the path comes
    // without its leading backslash.
    buffer[0] = 0;
    return platform::DosError::NONE;
  }
  platform::DosError find_first(const char*, uint8_t) override { return NO; }
  platform::DosError find_next() override { return NO; }
  platform::AbsoluteDiskError absolute_read(uint8_t, const platform::SectorPacket&) override {
    return platform::ABSOLUTE_BAD_DRIVE;
  }
  platform::AbsoluteDiskError absolute_write(uint8_t, const platform::SectorPacket&) override {
    return platform::ABSOLUTE_BAD_DRIVE;
  }
  uint8_t windows_enhanced_mode_check() override { return 0; }

 private:
  // The one error shared by the calls that fail here, either returned directly or wrapped by
  // fail() for calls that also carry a value.
  static constexpr platform::DosError NO = platform::DosError::INVALID_FUNCTION;
  template <typename T>
  static platform::DosResult<T> fail() {
    return platform::DosResult<T>::failure(NO);
  }
  BenchBios& bios_;
};

void BM_BuildHexLine(benchmark::State& state) {
  CommandState command_state;
  HexLine line(command_state);
  // Steps of 37 wrap round the byte range (0, 37, 74, 111, 148, ...), so the line mixes printable
  // and unprintable bytes.
  for (size_t i = 0; i < line.line_bytes.size(); ++i)
    line.line_bytes[i] = static_cast<uint8_t>(i * 37);
  Flag filtered = state.range(0) != 0 ? FLAG_TRUE : FLAG_CLEAR;
  for (auto _ : state) {
    // Set before each build, so that every pass formats a full line whatever the count was left
    // at.
    command_state.line_byte_count = HEX_LINE_BYTES;
    line.build_hex_line(filtered);
    benchmark::DoNotOptimize(line.hex_line_text.data());
    benchmark::ClobberMemory();
  }
  // Counts the input bytes dumped, not the longer line of text they become.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * HEX_LINE_BYTES);
  state.SetLabel(is_set(filtered) ? "filtered text on" : "filtered text off");
}
BENCHMARK(BM_BuildHexLine)->Arg(1)->Arg(0);

// A whole screen as a screen text: clear, 24 rows of 79 characters each
// ended by a new line, and a last row of 79 (so nothing scrolls).
std::vector<uint8_t> full_screen_text() {
  std::vector<uint8_t> text = {ST_ATTR, 0x1E, ST_CLEAR};
  for (unsigned row = 0; row < platform::SCREEN_ROWS; ++row) {
    for (unsigned column = 0; column < 79; ++column) {
      // The remainder keeps the characters between '!' and 'z'. Each row starts 7 further on than
      // the one above: row 0 begins with '!', row 1 with '('.
      text.push_back(static_cast<uint8_t>('!' + (row * 7 + column) % 90));
    }
    if (row + 1 < platform::SCREEN_ROWS) text.push_back(ST_NEWLINE);
  }
  text.push_back(ST_END);
  return text;
}

void BM_PrintTextFullScreen(benchmark::State& state) {
  BenchBios bios;
  BenchDos dos(bios);
  platform::Platform machine{dos, bios};
  ScreenWriter screen(machine);
  std::vector<uint8_t> text = full_screen_text();
  for (auto _ : state) {
    screen.print_text(text.data());
    benchmark::ClobberMemory();
  }
  // An item is one visible character, 25 * 79 = 1975 a pass; new lines and control codes are not
  // counted.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 25 * 79);
}
BENCHMARK(BM_PrintTextFullScreen);

}  // namespace
