#include "viewer/view_pager.h"

#include <algorithm>
#include <cstring>

#include "console/number_text.h"
#include "console/screen_text.h"
#include "shared/to_upper.h"

namespace folioglyph {
namespace {

constexpr uint16_t COLUMNS = platform::SCREEN_COLUMNS;
constexpr uint8_t CLEAR_ATTRIBUTE = 0x07;
constexpr uint8_t BAR_ATTRIBUTE = 0x40;     // black on red
constexpr uint8_t HEADER_ATTRIBUTE = 0x4F;  // white on red
constexpr uint8_t NAME_ATTRIBUTE = 0x07;
constexpr uint8_t PATH_ATTRIBUTE = 0x0F;
constexpr uint8_t LINES_ATTRIBUTE = 0x0A;
constexpr uint8_t KEY_ATTRIBUTE = 0x0F;
constexpr uint8_t HELP_ATTRIBUTE = 0x03;
constexpr uint8_t RANGE_ATTRIBUTE = 0x0D;
constexpr uint8_t DOUBLE_QUOTE = 0x22;
constexpr uint8_t UP_ARROW = 0x18;
constexpr uint8_t DOWN_ARROW = 0x19;

constexpr char COLUMN_HEADER[] =
    "          00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F    0123456789012345";
constexpr uint16_t COLUMN_HEADER_CELLS = sizeof(COLUMN_HEADER) - 1;
static_assert(COLUMN_HEADER_CELLS == 77, "the header stops short of the bar's last 3 cells");
constexpr char DIRECTORY_LABEL[] = "Viewing Directory: ";
constexpr char FILE_LABEL[] = "FileName: \"";
// Code page 437 has no ellipsis: three dots stand for the part left out.
constexpr char CUT_MARK[] = "...";

constexpr auto CLEAR_SCREEN = screen_text(attribute(CLEAR_ATTRIBUTE), ST_CLEAR);
constexpr auto HIDE_CURSOR = screen_text();

// One screen row built as (character, attribute) pairs; what would pass
// column 79 is dropped, so a row never wraps or scrolls.
class CellRow {
 public:
  explicit CellRow(uint8_t* pairs) : pairs_(pairs) {}
  void put(uint8_t character, uint8_t attribute_byte) {
    if (cells_ >= COLUMNS) return;
    pairs_[cells_ * 2] = character;
    pairs_[cells_ * 2 + 1] = attribute_byte;
    ++cells_;
  }
  void put(const char* text, uint8_t attribute_byte) {
    for (; *text != 0; ++text) put(static_cast<uint8_t>(*text), attribute_byte);
  }
  void put(const uint8_t* text, unsigned length, uint8_t attribute_byte) {
    for (unsigned i = 0; i < length; ++i) put(text[i], attribute_byte);
  }
  uint16_t cells() const { return cells_; }

 private:
  uint8_t* pairs_;
  uint16_t cells_ = 0;
};

// Puts text (upper-cased when asked) into at most room cells: whole when it
// fits, otherwise CUT_MARK and the end of the text, which names the file or
// the innermost directory.
enum class LetterCase : uint8_t { AS_GIVEN, UPPER };
void put_fitted(CellRow& row, const char* text, unsigned room, uint8_t attribute_byte,
                LetterCase letter_case) {
  size_t length = std::strlen(text);
  size_t first = 0;
  if (length > room) {
    row.put(CUT_MARK, attribute_byte);
    first = length - (room - (sizeof(CUT_MARK) - 1));
  }
  for (size_t i = first; i < length; ++i) {
    uint8_t character = static_cast<uint8_t>(text[i]);
    row.put(letter_case == LetterCase::UPPER ? to_upper(character) : character, attribute_byte);
  }
}

struct BarCells {
  std::array<uint8_t, COLUMNS * 2> bar{};
  std::array<uint8_t, COLUMN_HEADER_CELLS * 2> header{};
};

constexpr BarCells make_bar_cells() {
  BarCells cells{};
  for (uint16_t cell = 0; cell < COLUMNS; ++cell) {
    cells.bar[cell * 2] = VIEW_BLANK;
    cells.bar[cell * 2 + 1] = BAR_ATTRIBUTE;
  }
  for (uint16_t cell = 0; cell < COLUMN_HEADER_CELLS; ++cell) {
    cells.header[cell * 2] = static_cast<uint8_t>(COLUMN_HEADER[cell]);
    cells.header[cell * 2 + 1] = HEADER_ATTRIBUTE;
  }
  return cells;
}

constexpr BarCells BAR_CELLS = make_bar_cells();

// Row 24 around its number: "LINES " before it, the key help after it.
struct LinesRowCells {
  static constexpr uint16_t HEAD_CELLS = 6;
  static constexpr uint16_t HELP_CELLS = 63;
  std::array<uint8_t, HEAD_CELLS * 2> head{};
  std::array<uint8_t, HELP_CELLS * 2> help{};
};

constexpr LinesRowCells make_lines_row_cells() {
  struct Piece {
    const char* text;
    uint8_t attribute_byte;
  };
  constexpr char ARROWS[] = {static_cast<char>(UP_ARROW), static_cast<char>(DOWN_ARROW), 0};
  const Piece help[] = {{"  PgUp/Dn ", KEY_ATTRIBUTE},
                        {ARROWS, KEY_ATTRIBUTE},
                        {" (Limited Range Backwards)", RANGE_ATTRIBUTE},
                        {" End", KEY_ATTRIBUTE},
                        {" Go to End", HELP_ATTRIBUTE},
                        {" Esc", KEY_ATTRIBUTE},
                        {" Abort ", HELP_ATTRIBUTE}};
  LinesRowCells cells{};
  const char* head = "LINES ";
  for (uint16_t cell = 0; cell < LinesRowCells::HEAD_CELLS; ++cell) {
    cells.head[cell * 2] = static_cast<uint8_t>(head[cell]);
    cells.head[cell * 2 + 1] = LINES_ATTRIBUTE;
  }
  uint16_t cell = 0;
  for (const Piece& piece : help) {
    for (const char* text = piece.text; *text != 0; ++text, ++cell) {
      cells.help[cell * 2] = static_cast<uint8_t>(*text);
      cells.help[cell * 2 + 1] = piece.attribute_byte;
    }
  }
  // Not constant: a wrong count stops the compilation.
  if (cell != LinesRowCells::HELP_CELLS) cells.help.at(LinesRowCells::HELP_CELLS * 2) = 0;
  return cells;
}

constexpr LinesRowCells LINES_ROW_CELLS = make_lines_row_cells();

uint32_t row_cell(uint8_t row) {
  return static_cast<uint32_t>(row) * COLUMNS;
}

}  // namespace

ViewPager::ViewPager(ScreenWriter& screen, KeyReader& keys, CommandState& state, WorkBlocks& blocks,
                     ViewNames names)
    : screen_(screen), keys_(keys), state_(state), blocks_(blocks), names_(names) {}

PagerResult ViewPager::run_pager() {
  for (;;) {
    // 1. The first call of the view.
    if (!is_set(state_.pager_started)) start_view();
    // 2. The window has reached the last lines of a buffer that can take more.
    if (state_.window_top >= REFILL_TOP && !is_set(state_.input_exhausted)) {
      return PagerResult::PAGER_NEED_MORE;
    }
    // The window, the status rows and the LINES row.
    draw();
    // 5, 6. Keys until one moves (or tries to move) the window.
    for (bool redraw = false; !redraw;) {
      uint8_t scan_code = SCAN_PAGE_DOWN;  // an End run goes on as PgDn, without a key
      if (!is_set(state_.end_run) || is_set(state_.end_stop)) {
        // A refused PgDn has ended the End run.
        if (is_set(state_.end_run)) {
          state_.end_run = FLAG_CLEAR;
          state_.end_stop = FLAG_CLEAR;
        }
        KeyResult key = keys_.read_menu_key();
        if (key.kind == KeyKind::KEY_ESCAPE) return PagerResult::PAGER_ESCAPE;
        scan_code = key.scan_code;
      }
      switch (scan_code) {
        case SCAN_PAGE_DOWN:
          page_down();
          redraw = true;
          break;
        case SCAN_PAGE_UP:
          page_up();
          redraw = true;
          break;
        case SCAN_DOWN:
          if (line_down() == MoveResult::MOVED && state_.window_top >= REFILL_TOP) {
            return PagerResult::PAGER_NEED_MORE;
          }
          redraw = true;
          break;
        case SCAN_UP:
          line_up();
          redraw = true;
          break;
        case SCAN_END:
          state_.end_run = FLAG_TRUE;
          break;
        default:
          break;  // ignored, and nothing is drawn again
      }
    }
  }
}

MoveResult ViewPager::page_down() {
  if (is_set(state_.input_exhausted) && blocks_.text_fill < state_.window_end) {
    state_.end_stop = FLAG_TRUE;
    return MoveResult::REFUSED;
  }
  state_.window_top = static_cast<uint16_t>(state_.window_top + WINDOW_SIZE);
  state_.line_counter += WINDOW_LINES;
  return MoveResult::MOVED;
}

void ViewPager::page_up() {
  if (state_.window_top >= WINDOW_SIZE) {
    state_.window_top = static_cast<uint16_t>(state_.window_top - WINDOW_SIZE);
    state_.line_counter -= WINDOW_LINES;
    return;
  }
  while (state_.window_top != 0) line_up();
}

MoveResult ViewPager::line_down() {
  if (is_set(state_.input_exhausted) && blocks_.text_fill < state_.window_end) {
    return MoveResult::REFUSED;
  }
  state_.window_top = static_cast<uint16_t>(state_.window_top + VIEW_COLUMNS);
  state_.line_counter += 1;
  return MoveResult::MOVED;
}

void ViewPager::line_up() {
  if (state_.window_top == 0) return;
  state_.window_top = static_cast<uint16_t>(state_.window_top - VIEW_COLUMNS);
  state_.line_counter -= 1;
}

void ViewPager::start_view() {
  state_.pager_started = FLAG_TRUE;
  screen_.print_text(CLEAR_SCREEN);
  state_.line_counter = WINDOW_LINES;
  if (blocks_.text_fill < WINDOW_SIZE) state_.line_counter = blocks_.text_fill / VIEW_COLUMNS;
  compose_name_row();
}

void ViewPager::draw() {
  draw_window();
  draw_status_rows();
  draw_lines_row();
}

void ViewPager::draw_window() {
  const uint8_t* text = blocks_.text_buffer + state_.window_top;
  uint8_t* pairs = window_cells_.data();
  // Written without a branch, so that the compiler can do many cells at once.
  for (uint16_t cell = 0; cell < WINDOW_SIZE; ++cell) {
    uint8_t byte = text[cell];
    bool line_end = byte == VIEW_CR;
    pairs[cell * 2] = line_end ? CR_MARK : byte;
    pairs[cell * 2 + 1] = line_end ? CR_MARK_ATTRIBUTE : WINDOW_ATTRIBUTE;
  }
  screen_.text_memory().write_cells(0, pairs, WINDOW_SIZE);
  state_.window_end = static_cast<uint16_t>(state_.window_top + WINDOW_SIZE);
}

void ViewPager::draw_status_rows() {
  platform::TextMemory& text_memory = screen_.text_memory();
  text_memory.write_cells(row_cell(BAR_ROW), BAR_CELLS.bar.data(), COLUMNS);
  if (is_set(state_.hex_mode)) {
    text_memory.write_cells(row_cell(BAR_ROW), BAR_CELLS.header.data(), COLUMN_HEADER_CELLS);
  }
  text_memory.write_cells(row_cell(NAME_ROW), name_row_.data(), name_row_cells_);
}

void ViewPager::compose_name_row() {
  CellRow row(name_row_.data());
  if (is_set(state_.directory_mode)) {
    row.put(DIRECTORY_LABEL, NAME_ATTRIBUTE);
    put_fitted(row, names_.complete_path, COLUMNS - (sizeof(DIRECTORY_LABEL) - 1), PATH_ATTRIBUTE,
               LetterCase::AS_GIVEN);
  } else {
    row.put(FILE_LABEL, NAME_ATTRIBUTE);
    // The closing quote keeps the last cell.
    put_fitted(row, names_.input_name, COLUMNS - (sizeof(FILE_LABEL) - 1) - 1, NAME_ATTRIBUTE,
               LetterCase::UPPER);
    row.put(DOUBLE_QUOTE, NAME_ATTRIBUTE);
  }
  name_row_cells_ = row.cells();
}

void ViewPager::draw_lines_row() {
  // "LINES ", the number and the help, cut at column 79.
  std::array<uint8_t, COLUMNS * 2> pairs;
  std::memcpy(pairs.data(), LINES_ROW_CELLS.head.data(), LINES_ROW_CELLS.head.size());
  uint16_t cells = LinesRowCells::HEAD_CELLS;
  std::array<uint8_t, DECIMAL_TEXT_BYTES> digits{};
  const unsigned digit_count = decimal_text(state_.line_counter, digits);
  for (unsigned i = 0; i < digit_count; ++i, ++cells) {
    pairs[cells * 2] = digits[i];
    pairs[cells * 2 + 1] = LINES_ATTRIBUTE;
  }
  const uint16_t help_cells = std::min<uint16_t>(LinesRowCells::HELP_CELLS, COLUMNS - cells);
  std::memcpy(pairs.data() + cells * 2, LINES_ROW_CELLS.help.data(), help_cells * 2);
  cells = static_cast<uint16_t>(cells + help_cells);
  screen_.text_memory().write_cells(row_cell(LINES_ROW), pairs.data(), cells);

  // The writer is left where the row's text ends, in its last attribute, and
  // the cursor is hidden.
  uint8_t end_column = static_cast<uint8_t>(cells < COLUMNS ? cells : COLUMNS - 1);
  screen_.move_to(LINES_ROW, end_column);
  screen_.set_attribute(HELP_ATTRIBUTE);
  screen_.print_text(HIDE_CURSOR);
}

}  // namespace folioglyph
