/*
 * Simulates a PC's BIOS and DOS in memory, so a program can run against scripted keys, ticks and
 * port answers and its screen can be inspected afterwards. Helper functions build key words, which
 * the BIOS side queues and hands out in order. Screen output ends in one of two text memories
 * inside a single arena, and the current video mode decides which of them is read, scrolled and
 * written. DOS console output takes the same path through the teletype, so the cursor and cells
 * are shared by both halves. Most services also leave a text line in a call log.
 */
#include "support/fake_platform.h"

#include <cstring>
#include <stdexcept>

namespace fake {
namespace {

constexpr uint16_t COLOUR_TEXT_CELLS = 16384;  // 32 KiB at B800:0000
constexpr uint16_t MONO_TEXT_CELLS = 2048;     // 4 KiB at B000:0000
constexpr uint8_t BLANK = 0x20;
constexpr uint8_t POWER_ON_ATTRIBUTE = 0x07;
constexpr uint8_t COLOUR_TEXT_MODE = 3;
constexpr uint8_t MONO_TEXT_MODE = 7;
constexpr uint16_t CGA_STATUS_PORT = 0x3DA;
constexpr uint16_t MONO_STATUS_PORT = 0x3BA;

// Scan codes of the US layout for printable ASCII 0x20..0x7E.
constexpr uint8_t US_SCAN_CODES[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28,  //  !"#$%&'
    0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // ()*+,-./
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // 01234567
    0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 89:;<=>?
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // @ABCDEFG
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // HIJKLMNO
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // PQRSTUVW
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // XYZ[\]^_
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22,  // `abcdefg
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // hijklmno
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11,  // pqrstuvw
    0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // xyz{|}~
};

// Indexed by digit value, because keypad codes follow the key positions and not the numbers: 0 is
// 0x52 while 7 is 0x47.
constexpr uint8_t KEYPAD_SCAN_CODES[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B,
                                           0x4C, 0x4D, 0x47, 0x48, 0x49};

// Formats the low eight bits as exactly two digits, so mode 3 is logged as "set_video_mode 03".
// Higher bits are dropped.
std::string hex_byte(unsigned value) {
  static const char DIGITS[] = "0123456789ABCDEF";
  return {DIGITS[(value >> 4) & 0xF], DIGITS[value & 0xF]};
}

}  // namespace

platform::KeyWord typed_key(char character) {
  // Where char is signed, a byte such as 0xE9 would be negative; the cast turns it into 233, which
  // the range check rejects before the table is indexed. For 'a' the index is 0x61 - 0x20 = 65,
  // giving 0x1E.
  auto code = static_cast<unsigned char>(character);
  if (code < 0x20 || code > 0x7E) throw std::invalid_argument("typed_key: not printable ASCII");
  return {code, US_SCAN_CODES[code - 0x20]};
}

// One unprintable character throws out of the whole call, so the caller never gets a partial list.
// Enter and the other control keys have to be pushed separately.
std::vector<platform::KeyWord> typed_keys(std::string_view text) {
  std::vector<platform::KeyWord> keys;
  keys.reserve(text.size());
  for (char character : text) keys.push_back(typed_key(character));
  return keys;
}

platform::KeyWord function_key(int number) {
  if (number < 1 || number > 10) throw std::invalid_argument("function_key: F1..F10 only");
  // The addition relies on the ten codes being consecutive. An eleventh would give 0x45, which is
  // NumLock, hence the limit.
  return {0x00, static_cast<uint8_t>(0x3A + number)};
}

platform::KeyWord keypad_digit(int digit) {
  if (digit < 0 || digit > 9) throw std::invalid_argument("keypad_digit: 0..9 only");
  return {static_cast<uint8_t>('0' + digit), KEYPAD_SCAN_CODES[digit]};
}

platform::KeyWord ctrl_key(char letter) {
  // Both cases are folded to upper case so that one subtraction gives the control code: 'c'
  // becomes 'C', then character 3 with scan code 0x2E.
  if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
  if (letter < 'A' || letter > 'Z') throw std::invalid_argument("ctrl_key: letters only");
  return {static_cast<uint8_t>(letter - 'A' + 1), typed_key(letter).scan_code};
}

// ---------------------------------------------------------------- FakeBios

FakeBios::FakeBios(Adapter adapter)
    : adapter_(adapter),
      arena_(platform::ARENA_BYTES, 0),
      memory_(arena_.data(), arena_.size()),
      colour_text_(memory_.at(platform::COLOUR_TEXT_SEGMENT, 0), COLOUR_TEXT_CELLS),
      mono_text_(memory_.at(platform::MONO_TEXT_SEGMENT, 0), MONO_TEXT_CELLS),
      video_mode_(adapter == Adapter::MONO ? MONO_TEXT_MODE : COLOUR_TEXT_MODE) {
  // A cell is two bytes, character then attribute. Both memories are filled to their full
  // capacity, not just the visible 25 rows, whichever adapter was chosen.
  for (platform::TextMemory* text : {&colour_text_, &mono_text_}) {
    for (uint32_t cell = 0; cell < text->capacity_cells(); ++cell) {
      text->mutable_cells()[cell * 2] = BLANK;
      text->mutable_cells()[cell * 2 + 1] = POWER_ON_ATTRIBUTE;
    }
  }
  // The port is stored low byte first, as the PC keeps words: 0x3D4 becomes D4, 03. Adding 6 to
  // the base gives 0x3DA or 0x3BA, the status port that read_port answers for the same adapter.
  uint8_t* data = memory_.at(platform::BIOS_DATA_SEGMENT, 0);
  uint16_t crt_base = adapter == Adapter::MONO ? 0x3B4 : 0x3D4;
  data[platform::BIOS_CRT_BASE_PORT_OFFSET] = static_cast<uint8_t>(crt_base & 0xFF);
  data[platform::BIOS_CRT_BASE_PORT_OFFSET + 1] = static_cast<uint8_t>(crt_base >> 8);
  // VGA: active display, 256 KiB; the others have no EGA information at all.
  data[platform::BIOS_EGA_INFORMATION_OFFSET] = adapter == Adapter::VGA ? 0x60 : 0x00;
}

void FakeBios::set_video_mode(uint8_t mode) {
  record("set_video_mode " + hex_byte(mode));
  // The mode must change before the scroll, since the scroll works on the memory the mode selects.
  // Calling the internal scroll keeps a scroll_window_up line out of the call log. Only the 25
  // screen rows are cleared; cells below them keep their contents.
  video_mode_ = mode;
  scroll_rows_up(0, 0, 0, platform::SCREEN_ROWS - 1, platform::SCREEN_COLUMNS - 1,
                 POWER_ON_ATTRIBUTE);
  cursor_ = {};
}

void FakeBios::set_cursor_position(uint8_t page, uint8_t row, uint8_t column) {
  record("set_cursor_position " + std::to_string(page) + " " + std::to_string(row) + " " +
         std::to_string(column));
  // There is one cursor, for page 0. Calls for other pages are logged but change nothing.
  if (page == 0) cursor_ = {row, column};
}

platform::CursorPosition FakeBios::get_cursor_position(uint8_t page) {
  record("get_cursor_position " + std::to_string(page));
  return page == 0 ? cursor_ : platform::CursorPosition{};
}

void FakeBios::scroll_window_up(uint8_t line_count, uint8_t top_row, uint8_t left_column,
                                uint8_t bottom_row, uint8_t right_column, uint8_t fill_attribute) {
  record("scroll_window_up " + std::to_string(line_count) + " " + std::to_string(top_row) + " " +
         std::to_string(left_column) + " " + std::to_string(bottom_row) + " " +
         std::to_string(right_column) + " " + hex_byte(fill_attribute));
  scroll_rows_up(line_count, top_row, left_column, bottom_row, right_column, fill_attribute);
}

// Shared by the BIOS service, the mode change and the teletype, and logs nothing itself. A window
// reaching past the screen is clipped to it, and one that is inverted after clipping is left
// alone.
void FakeBios::scroll_rows_up(uint8_t line_count, uint8_t top_row, uint8_t left_column,
                              uint8_t bottom_row, uint8_t right_column, uint8_t fill_attribute) {
  platform::TextMemory& text = active_text_memory();
  if (bottom_row >= platform::SCREEN_ROWS) bottom_row = platform::SCREEN_ROWS - 1;
  if (right_column >= platform::SCREEN_COLUMNS) right_column = platform::SCREEN_COLUMNS - 1;
  if (top_row > bottom_row || left_column > right_column) return;
  unsigned height = bottom_row - top_row + 1u;
  // A count of 0, or one larger than the window, becomes the full height, so no row has a source
  // and the whole window is blanked.
  if (line_count == 0 || line_count > height) line_count = static_cast<uint8_t>(height);
  uint8_t* cells = text.mutable_cells();
  // Going from top to bottom reads each source row before it is overwritten. With rows 0 to 24 and
  // a count of 1, row 0 takes row 1 and so on, and row 24 gets blanks in the fill attribute.
  for (unsigned row = top_row; row <= bottom_row; ++row) {
    for (unsigned column = left_column; column <= right_column; ++column) {
      uint32_t to = cell_of(row, column);
      if (row + line_count <= bottom_row) {
        uint32_t from = cell_of(row + line_count, column);
        cells[to * 2] = cells[from * 2];
        cells[to * 2 + 1] = cells[from * 2 + 1];
      } else {
        cells[to * 2] = BLANK;
        cells[to * 2 + 1] = fill_attribute;
      }
    }
  }
  // The cells were changed through a raw pointer, so the range is reported separately. It covers
  // whole rows from column 0, even for a narrower window.
  text.note_writes(cell_of(top_row, 0), height * platform::SCREEN_COLUMNS);
}

platform::CharacterAndAttribute FakeBios::read_character_and_attribute(uint8_t page) {
  record("read_character_and_attribute " + std::to_string(page));
  uint32_t cell = cell_of(cursor_.row, cursor_.column);
  const platform::TextMemory& text = active_text_memory();
  // The cursor can be parked below the screen. Row 25, column 48 is cell 2048, just past the end
  // of the mono memory but still inside the colour one.
  if (page != 0 || cell >= text.capacity_cells()) return {};
  return {text.character_at(cell), text.attribute_at(cell)};
}

uint8_t FakeBios::ega_information(uint8_t subfunction) {
  record("ega_information " + hex_byte(subfunction));
  // An EGA or VGA answers with its memory size in BL (3: 256 KiB).
  if (adapter_ == Adapter::VGA && subfunction == platform::EGA_INFORMATION_SUBFUNCTION) return 0x03;
  // Handing the request value back unchanged is how a BIOS without this service appears to its
  // caller.
  return subfunction;
}

platform::KeyWord FakeBios::read_key() {
  // Counted before the queue is checked, so the read that throws is included in key_reads.
  ++key_reads_;
  if (keys_.empty()) throw KeysRanOut{};
  platform::KeyWord key = keys_.front();
  keys_.pop_front();
  return key;
}

void FakeBios::push_keys(const std::vector<platform::KeyWord>& keys) {
  keys_.insert(keys_.end(), keys.begin(), keys.end());
}

platform::TickCount FakeBios::read_tick_count() {
  ++tick_reads_;
  // The result is captured before the clock moves. With a step of 1, a read at 0x1800AF returns
  // that count and wraps the clock to 0; the next read returns 0 with the midnight flag, and the
  // one after has it cleared.
  platform::TickCount count{ticks_, midnight_passed_};
  midnight_passed_ = false;
  ticks_ += tick_step_;
  if (ticks_ >= TICKS_PER_DAY) {
    ticks_ -= TICKS_PER_DAY;
    midnight_passed_ = true;
  }
  return count;
}

uint8_t FakeBios::read_port(uint16_t port) {
  uint16_t status_port = adapter_ == Adapter::MONO ? MONO_STATUS_PORT : CGA_STATUS_PORT;
  // Other ports read as 0xFF and are not counted as status reads.
  if (port != status_port) return 0xFF;
  ++status_port_reads_;
  if (adapter_ != Adapter::CGA) return platform::CRT_STATUS_RETRACE_BIT;
  // With a period of 3, reads 1 and 2 give 0 and read 3 gives the retrace bit. Testing for a
  // period of 0 or 1 first also keeps the modulo from dividing by zero.
  bool retrace = retrace_period_ <= 1 || status_port_reads_ % retrace_period_ == 0;
  return retrace ? platform::CRT_STATUS_RETRACE_BIT : 0x00;
}

platform::TextMemory& FakeBios::text_memory(uint16_t segment) {
  // Chosen by segment alone, whatever the current mode; a segment other than the mono one gets the
  // colour memory.
  return segment == platform::MONO_TEXT_SEGMENT ? mono_text_ : colour_text_;
}

platform::TextMemory& FakeBios::active_text_memory() {
  return video_mode_ == MONO_TEXT_MODE ? mono_text_ : colour_text_;
}

const platform::TextMemory& FakeBios::active_text_memory() const {
  return video_mode_ == MONO_TEXT_MODE ? mono_text_ : colour_text_;
}

uint8_t FakeBios::char_at(unsigned row, unsigned column) const {
  return active_text_memory().character_at(cell_of(row, column));
}

uint8_t FakeBios::attribute_at(unsigned row, unsigned column) const {
  return active_text_memory().attribute_at(cell_of(row, column));
}

std::string FakeBios::row_text(unsigned row) const {
  std::string text(platform::SCREEN_COLUMNS, '\0');
  for (unsigned column = 0; column < platform::SCREEN_COLUMNS; ++column) {
    text[column] = static_cast<char>(char_at(row, column));
  }
  return text;
}

std::string FakeBios::screen_text() const {
  std::string screen;
  for (unsigned row = 0; row < platform::SCREEN_ROWS; ++row) {
    std::string line = row_text(row);
    // For an all-blank row the search returns npos, and npos + 1 wraps to 0, so the entire line is
    // erased.
    line.erase(line.find_last_not_of(' ') + 1);
    screen += line + '\n';
  }
  return screen;
}

unsigned FakeBios::last_text_row() const {
  // Counts complete rows only: 16384 / 80 gives 204, so the last colour row is 203; for mono it is
  // 24.
  return active_text_memory().capacity_cells() / platform::SCREEN_COLUMNS - 1;
}

void FakeBios::teletype(uint8_t character) {
  switch (character) {
    case 0x07:
      ++beep_count_;
      return;
    case 0x08:
      if (cursor_.column > 0) --cursor_.column;
      return;
    case 0x0D:
      cursor_.column = 0;
      return;
    case 0x0A:
      if (cursor_.row == platform::SCREEN_ROWS - 1) {
        // The new bottom row takes the attribute of the cell under the cursor, so the colour in
        // use carries on after a scroll.
        uint32_t under = cell_of(cursor_.row, cursor_.column);
        uint8_t fill = active_text_memory().attribute_at(under);
        scroll_rows_up(1, 0, 0, platform::SCREEN_ROWS - 1, platform::SCREEN_COLUMNS - 1, fill);
      } else if (cursor_.row < last_text_row()) {
        ++cursor_.row;
      }
      return;
    default: {
      platform::TextMemory& text = active_text_memory();
      uint32_t cell = cell_of(cursor_.row, cursor_.column);
      text.write_cell(cell, character, text.attribute_at(cell));
      // Writing in column 79 wraps at once. The column is reset before the line feed, so a scroll
      // caused by wrapping takes its fill attribute from column 0.
      if (++cursor_.column >= platform::SCREEN_COLUMNS) {
        cursor_.column = 0;
        teletype(0x0A);
      }
      return;
    }
  }
}

// ---------------------------------------------------------------- FakeDos

void FakeDos::display_character(uint8_t character) {
  // The raw byte is kept, control codes included, while the teletype acts on it.
  console_output_.push_back(static_cast<char>(character));
  bios_.teletype(character);
}

void FakeDos::display_string(const uint8_t* text) {
  // Only '$' ends the text, so it must be present; a zero byte is output like any other.
  for (; *text != '$'; ++text) display_character(*text);
}

platform::DosResult<uint16_t> FakeDos::resize_memory(uint16_t segment, uint16_t paragraphs) {
  (void)paragraphs;
  if (segment != PROGRAM_SEGMENT) {
    return platform::DosResult<uint16_t>::failure(platform::DosError::INVALID_MEMORY_BLOCK);
  }
  return platform::DosResult<uint16_t>::success(paragraphs);
}

platform::DosResult<uint16_t> FakeDos::allocate_memory(uint16_t paragraphs) {
  uint16_t used = static_cast<uint16_t>(next_free_segment_ - FIRST_FREE_SEGMENT);
  // A test may lower free_paragraphs below what is already handed out, in which case nothing is
  // left. Segments and paragraphs are both 16-byte units, so a first request for 0x1000 returns
  // segment 0x1000 and the next block starts at 0x2000.
  uint16_t left = used < free_paragraphs ? static_cast<uint16_t>(free_paragraphs - used) : 0;
  if (paragraphs > left) {
    // The failure also carries the number of paragraphs still available, so the caller can retry
    // with that size.
    return {platform::DosError::INSUFFICIENT_MEMORY, left};
  }
  uint16_t segment = next_free_segment_;
  next_free_segment_ = static_cast<uint16_t>(next_free_segment_ + paragraphs);
  return platform::DosResult<uint16_t>::success(segment);
}

void FakeDos::terminate(uint8_t return_code) {
  // Only records the exit and returns, so the calling code carries on running. A second call
  // replaces the return code.
  terminated_ = true;
  return_code_ = return_code;
}

platform::DosError FakeDos::lock_logical_volume(uint8_t, uint8_t, uint16_t) {
  return platform::DosError::INVALID_FUNCTION;
}

platform::DosError FakeDos::unlock_logical_volume(uint8_t) {
  return platform::DosError::INVALID_FUNCTION;
}

platform::DosResult<uint16_t> FakeDos::create_file(const char*, uint16_t) {
  return platform::DosResult<uint16_t>::failure(platform::DosError::ACCESS_DENIED);
}

platform::DosResult<uint16_t> FakeDos::open_file(const char*, platform::OpenAccess) {
  return platform::DosResult<uint16_t>::failure(platform::DosError::FILE_NOT_FOUND);
}

platform::DosResult<uint16_t> FakeDos::read_file(uint16_t, uint16_t, uint8_t*) {
  // Neither create_file nor open_file here hands out a handle, so every handle is invalid to the
  // calls that take one.
  return platform::DosResult<uint16_t>::failure(platform::DosError::INVALID_HANDLE);
}

platform::DosResult<uint16_t> FakeDos::write_file(uint16_t, uint16_t, const uint8_t*) {
  return platform::DosResult<uint16_t>::failure(platform::DosError::INVALID_HANDLE);
}

platform::DosResult<uint32_t> FakeDos::move_file_pointer(uint16_t, platform::SeekMethod, int32_t) {
  return platform::DosResult<uint32_t>::failure(platform::DosError::INVALID_HANDLE);
}

platform::DosError FakeDos::close_file(uint16_t) {
  return platform::DosError::INVALID_HANDLE;
}

platform::DosError FakeDos::get_current_directory(uint8_t, char* buffer) {
  // An empty path means the root directory, as DOS gives the path without drive or leading
  // backslash.
  buffer[0] = '\0';
  return platform::DosError::NONE;
}

platform::DosError FakeDos::find_first(const char*, uint8_t) {
  return platform::DosError::NO_MORE_FILES;
}

platform::DosError FakeDos::find_next() {
  return platform::DosError::NO_MORE_FILES;
}

platform::AbsoluteDiskError FakeDos::absolute_read(uint8_t, const platform::SectorPacket&) {
  return platform::ABSOLUTE_BAD_DRIVE;
}

platform::AbsoluteDiskError FakeDos::absolute_write(uint8_t, const platform::SectorPacket&) {
  return platform::ABSOLUTE_BAD_DRIVE;
}

}  // namespace fake
