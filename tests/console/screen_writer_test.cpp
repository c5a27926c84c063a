/*
 * Draws through ScreenWriter and checks the cells, the attribute, the writer's position and the
 * visible cursor. The last two are separate: characters go where the writer stands, and a text
 * that does not end with keep-cursor parks the cursor off the screen. A new line is the exception,
 * since it runs through DOS and starts from the cursor. The table built by print_cases is run by a
 * single test, and the tests after it cover writes below the screen, the choice of adapter and the
 * BIOS calls made.
 */
#include "console/screen_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/run_tables.h"
#include "console/screen_text.h"
#include "console_rig.h"

namespace folioglyph {
namespace {

// The contents expected in one cell; rows from 25 on lie in text memory below the visible screen.
struct Cell {
  unsigned row;
  unsigned column;
  uint8_t character;
  uint8_t attribute;
};

struct Position {
  unsigned row;
  unsigned column;
};

// Hiding is done by position, so a hidden cursor can be compared like any other.
constexpr Position HIDDEN{platform::HIDDEN_CURSOR_ROW, 0};

// Only the listed cells are checked. That is why many cases add a neighbouring cell that must have
// stayed blank. Writer and cursor have fields of their own because they often end in different
// places.
struct PrintCase {
  const char* name;
  Position start;  // move_to before drawing
  std::function<void(ScreenWriter&)> draw;
  std::vector<Cell> cells;
  Position writer;
  Position cursor;
  uint8_t attribute_after;
};

std::vector<uint8_t> repeated(uint8_t byte, size_t count) {
  return std::vector<uint8_t>(count, byte);
}

// The length is part of the type here, as std::array needs it, while repeated above takes it at
// run time.
template <size_t N>
constexpr std::array<uint8_t, N> repeated_text(uint8_t byte) {
  std::array<uint8_t, N> bytes{};
  bytes.fill(byte);
  return bytes;
}

// Joins pieces into one 0x00-ended text.
std::vector<uint8_t> text_of(std::initializer_list<std::vector<uint8_t>> pieces) {
  std::vector<uint8_t> text;
  for (const auto& piece : pieces) text.insert(text.end(), piece.begin(), piece.end());
  text.push_back(ST_END);
  return text;
}

std::function<void(ScreenWriter&)> prints(std::vector<uint8_t> text) {
  // The lambda keeps its own copy of the text, because it runs long after the caller's vector is
  // gone. print_text gets only a pointer, so the bytes must contain their own ST_END.
  return [text](ScreenWriter& screen) { screen.print_text(text.data()); };
}

std::vector<Cell> row_of(unsigned row, uint8_t character, uint8_t attribute) {
  std::vector<Cell> cells;
  for (unsigned column = 0; column < 80; ++column)
    cells.push_back({row, column, character, attribute});
  return cells;
}

std::vector<PrintCase> print_cases() {
  std::vector<PrintCase> cases;
  // After 0xFF the next byte is data whatever its value, so the first 0x00 colours 'A' instead of
  // ending the text. 'B' stands behind the real end, and column 11 must stay blank.
  cases.push_back({"0xFF 0x00 makes the 0x00 the attribute; the next 0x00 ends the text",
                   {3, 10},
                   prints({ST_ATTR, 0x00, 'A', ST_END, 'B', ST_END}),
                   {{3, 10, 'A', 0x00}, {3, 11, ' ', 0x07}},
                   {3, 11},
                   HIDDEN,
                   0x00});
  // If the second 0xFF were taken as the attribute, 0x1E would be printed as a character and 'A'
  // would land one column further on.
  cases.push_back({"a second 0xFF only leaves the attribute pending",
                   {3, 10},
                   prints(text_of({{ST_ATTR, ST_ATTR, 0x1E, 'A'}})),
                   {{3, 10, 'A', 0x1E}},
                   {3, 11},
                   HIDDEN,
                   0x1E});
  // 0xFE is used up as a colour here. A clear would have moved the writer to row 0 and painted
  // cell 0,0, which is why that cell is listed with its old attribute.
  cases.push_back({"a pending attribute takes a control code's value",
                   {3, 10},
                   prints(text_of({{ST_ATTR, ST_CLEAR, 'A'}})),
                   {{3, 10, 'A', 0xFE}, {0, 0, ' ', 0x07}},
                   {3, 11},
                   HIDDEN,
                   0xFE});
  cases.push_back({"a text without keep-cursor hides the cursor; the next starts after it",
                   {3, 10},
                   [](ScreenWriter& screen) {
                     screen.print_text(screen_text("AB"));
                     screen.print_text(screen_text("C"));
                   },
                   {{3, 10, 'A', 0x07}, {3, 11, 'B', 0x07}, {3, 12, 'C', 0x07}},
                   {3, 13},
                   HIDDEN,
                   0x07});
  cases.push_back({"keep-cursor leaves the visible cursor at the writer",
                   {3, 10},
                   prints(text_of({{'A', 'B', ST_KEEP_CURSOR}})),
                   {{3, 10, 'A', 0x07}, {3, 11, 'B', 0x07}},
                   {3, 12},
                   {3, 12},
                   0x07});
  {
    auto cells = row_of(5, 'X', 0x07);
    // The wrap moves the writer at once, after the 80th character, but writes nothing on the new
    // row.
    cells.push_back({6, 0, ' ', 0x07});
    cases.push_back({"80 characters from column 0 of row 5 leave the writer on row 6",
                     {5, 0},
                     prints(text_of({repeated('X', 80), {ST_KEEP_CURSOR}})),
                     cells,
                     {6, 0},
                     {6, 0},
                     0x07});
  }
  {
    // The wrap out of the last row scrolls at once: the X row moves up to 23 and a blank row 24
    // comes in.
    auto cells = row_of(23, 'X', 0x07);
    auto blank = row_of(24, ' ', 0x07);
    cells.insert(cells.end(), blank.begin(), blank.end());
    cases.push_back({"80 characters on row 24 scroll the screen and leave the writer on row 24",
                     {24, 0},
                     prints(text_of({repeated('X', 80)})),
                     cells,
                     {24, 0},
                     HIDDEN,
                     0x07});
  }
  {
    // The 80th blank wraps the writer to row 23, column 0, so one step up lands on the first cell
    // of the bar, ready to print text over it.
    auto cells = row_of(22, ' ', 0x40);
    cells.push_back({23, 0, ' ', 0x07});
    cases.push_back({"ST_UP after an 80-cell bar on row 22 goes back to the bar's start",
                     {22, 0},
                     prints(text_of({{ST_ATTR, 0x40}, repeated(' ', 80), {ST_UP}})),
                     cells,
                     {22, 0},
                     HIDDEN,
                     0x40});
  }
  cases.push_back({"ST_LEFT at column 0 does nothing (never the row above)",
                   {7, 0},
                   prints(text_of({{ST_LEFT, 'Z'}})),
                   {{7, 0, 'Z', 0x07}, {6, 79, ' ', 0x07}},
                   {7, 1},
                   HIDDEN,
                   0x07});
  // Unlike a printed character in the last column, ST_DOWN on the last row does not scroll.
  cases.push_back({"ST_DOWN on row 24 does nothing",
                   {24, 5},
                   prints(text_of({{ST_DOWN, 'Z'}})),
                   {{24, 5, 'Z', 0x07}},
                   {24, 6},
                   HIDDEN,
                   0x07});
  cases.push_back({"ST_UP on row 0 does nothing",
                   {0, 5},
                   prints(text_of({{ST_UP, 'Z'}})),
                   {{0, 5, 'Z', 0x07}},
                   {0, 6},
                   HIDDEN,
                   0x07});
  // Moving right writes nothing, so column 79 stays blank although the writer passed over it.
  cases.push_back({"ST_RIGHT at column 79 goes to column 0 of the next row",
                   {10, 79},
                   prints(text_of({{ST_RIGHT, 'Z'}})),
                   {{11, 0, 'Z', 0x07}, {10, 79, ' ', 0x07}},
                   {11, 1},
                   HIDDEN,
                   0x07});
  // After 'A' and 'B' the writer stands at column 5. ST_RIGHT skips that cell and 'C' goes to 6,
  // with column 5 left untouched.
  cases.push_back({"ST_RIGHT moves the writer only from its own position, not the cursor's",
                   {10, 3},
                   prints(text_of({{'A', 'B', ST_RIGHT, 'C', ST_KEEP_CURSOR}})),
                   {{10, 3, 'A', 0x07}, {10, 4, 'B', 0x07}, {10, 5, ' ', 0x07}, {10, 6, 'C', 0x07}},
                   {10, 7},
                   {10, 7},
                   0x07});
  // ST_RIGHT wraps without scrolling, so from the last cell it reaches row 25, which exists in
  // text memory but is not visible. 'Z' is stored there and the screen keeps its contents.
  cases.push_back({"ST_RIGHT from the last cell puts the writer below the screen",
                   {24, 79},
                   prints(text_of({{ST_RIGHT, 'Z'}})),
                   {{24, 79, ' ', 0x07}, {25, 0, 'Z', 0x07}},
                   {25, 1},
                   HIDDEN,
                   0x07});
  // The first text parks the cursor below the screen. The new line starts from there and not from
  // the writer on row 3, so 'B' ends up on row 26. A text that is followed by a leading ST_NEWLINE
  // therefore has to end with ST_KEEP_CURSOR.
  cases.push_back({"a new line while the cursor is parked starts below the screen",
                   {3, 0},
                   [](ScreenWriter& screen) {
                     screen.print_text(screen_text("A"));
                     screen.print_text(screen_text(ST_NEWLINE, "B"));
                   },
                   {{3, 0, 'A', 0x07}, {4, 0, ' ', 0x07}, {26, 0, 'B', 0x07}},
                   {26, 1},
                   HIDDEN,
                   0x07});
  cases.push_back({"ST_HOME moves writer and cursor to row 0, column 0",
                   {12, 40},
                   prints(text_of({{'A', ST_HOME, 'B', ST_KEEP_CURSOR}})),
                   {{12, 40, 'A', 0x07}, {0, 0, 'B', 0x07}},
                   {0, 1},
                   {0, 1},
                   0x07});
  // The writer puts these bytes into cells itself instead of passing them to DOS, where 0x07 would
  // ring and 0x0A would move down. The runner's beep check covers the first.
  cases.push_back({"bytes 0x07, 0x0A and 0xEE are characters: shown, nothing moves or rings",
                   {2, 0},
                   prints(text_of({{0x07, 0x0A, 0xEE, 0xE9, 0xFB}})),
                   {{2, 0, 0x07, 0x07},
                    {2, 1, 0x0A, 0x07},
                    {2, 2, 0xEE, 0x07},
                    {2, 3, 0xE9, 0x07},
                    {2, 4, 0xFB, 0x07}},
                   {2, 5},
                   HIDDEN,
                   0x07});
  {
    // The first and last rows stand for the whole screen: the clear must reach both and use 0x1E,
    // the attribute set by the text before it.
    std::vector<Cell> cells;
    for (const Cell& cell : row_of(0, ' ', 0x1E)) cells.push_back(cell);
    for (const Cell& cell : row_of(24, ' ', 0x1E)) cells.push_back(cell);
    cases.push_back({"print_char of 0xFE clears the screen in the attribute",
                     {3, 3},
                     [](ScreenWriter& screen) {
                       screen.print_text(screen_text(attribute(0x1E), "ABC"));
                       screen.print_char(ST_CLEAR);
                     },
                     cells,
                     {0, 0},
                     {0, 0},
                     0x1E});
  }
  cases.push_back({"print_char of 0x0D starts a new line",
                   {4, 7},
                   [](ScreenWriter& screen) { screen.print_char(ST_NEWLINE); },
                   {{4, 7, ' ', 0x07}},
                   {5, 0},
                   {5, 0},
                   0x07});
  {
    // The box top is 28 cells wide: a blank, the corner 0xDA, 24 line cells in columns 27-50, the
    // corner 0xBF and a blank. Columns 24 and 53 are listed to show that the runs do not spill
    // over.
    std::vector<Cell> cells = {{0, 24, ' ', 0x07},  {0, 25, ' ', 0x1E}, {0, 26, 0xDA, 0x1E},
                               {0, 51, 0xBF, 0x1E}, {0, 52, ' ', 0x1E}, {0, 53, ' ', 0x07}};
    for (unsigned column = 27; column <= 50; ++column) cells.push_back({0, column, 0xC4, 0x1E});
    cases.push_back({"print_runs of top_box_runs at row 0 column 25 fills columns 25-52",
                     {0, 25},
                     [](ScreenWriter& screen) {
                       screen.set_attribute(0x1E);
                       screen.print_runs(top_box_runs);
                     },
                     cells,
                     {0, 53},
                     {0, 25},  // print_runs leaves the visible cursor alone
                     0x1E});
  }
  {
    std::vector<Cell> cells = {
        {2, 25, ' ', 0x07}, {2, 26, 0xC0, 0x07}, {2, 51, 0xD9, 0x07}, {2, 52, ' ', 0x07}};
    for (unsigned column = 27; column <= 50; ++column) cells.push_back({2, column, 0xC4, 0x07});
    cases.push_back({"print_runs of bottom_box_runs",
                     {2, 25},
                     [](ScreenWriter& screen) { screen.print_runs(bottom_box_runs); },
                     cells,
                     {2, 53},
                     {2, 25},
                     0x07});
  }
  {
    // 300 blanks cover three rows of 80 and 60 cells of the fourth. The count does not fit in a
    // byte: cut to eight bits it would be 44 and stop within row 0.
    std::vector<Cell> cells;
    for (unsigned i = 0; i < 300; ++i) cells.push_back({i / 80, i % 80, ' ', 0x40});
    cells.push_back({3, 60, 'X', 0x07});
    cases.push_back({"print_blanks of more than 255 writes every blank",
                     {0, 0},
                     [](ScreenWriter& screen) {
                       // Filling four rows with X first makes the blanks visible, and the X left
                       // at row 3, column 60 proves that they stop in time.
                       screen.print_text(screen_text(repeated_text<320>('X')));
                       screen.move_to(0, 0);
                       screen.set_attribute(0x40);
                       screen.print_blanks(300);
                     },
                     cells,
                     {3, 60},
                     {3, 0},  // where the last new line left it
                     0x40});
  }
  // '{' and '}' follow 'z' in the character set and must pass unchanged. The seven characters end
  // at column 6, and print_quoted adds its quote marks in columns 7 and 11.
  cases.push_back({"print_upper upper-cases a-z only; print_quoted keeps its bytes",
                   {1, 0},
                   [](ScreenWriter& screen) {
                     screen.print_upper("c:\\w{z}");
                     screen.print_quoted("a B");
                   },
                   {{1, 0, 'C', 0x07},
                    {1, 1, ':', 0x07},
                    {1, 2, '\\', 0x07},
                    {1, 3, 'W', 0x07},
                    {1, 4, '{', 0x07},
                    {1, 5, 'Z', 0x07},
                    {1, 6, '}', 0x07},
                    {1, 7, '"', 0x07},
                    {1, 8, 'a', 0x07},
                    {1, 9, ' ', 0x07},
                    {1, 10, 'B', 0x07},
                    {1, 11, '"', 0x07}},
                   {1, 12},
                   {1, 12},
                   0x07});
  return cases;
}

TEST(ScreenWriter, PrintTextEdgeCases) {
  for (const PrintCase& test : print_cases()) {
    SCOPED_TRACE(test.name);
    ConsoleRig rig;
    rig.screen.move_to(static_cast<uint8_t>(test.start.row),
                       static_cast<uint8_t>(test.start.column));
    test.draw(rig.screen);
    for (const Cell& cell : test.cells) {
      SCOPED_TRACE("cell " + std::to_string(cell.row) + "," + std::to_string(cell.column));
      EXPECT_EQ(rig.pc.bios.char_at(cell.row, cell.column), cell.character);
      EXPECT_EQ(rig.pc.bios.attribute_at(cell.row, cell.column), cell.attribute);
    }
    EXPECT_EQ(rig.screen.writer_row(), test.writer.row);
    EXPECT_EQ(rig.screen.writer_col(), test.writer.column);
    EXPECT_EQ(rig.pc.bios.cursor().row, test.cursor.row);
    EXPECT_EQ(rig.pc.bios.cursor().column, test.cursor.column);
    EXPECT_EQ(rig.screen.text_attribute(), test.attribute_after);
    // None of the cases may ring, not even the one that prints the byte 0x07.
    EXPECT_EQ(rig.pc.bios.beep_count(), 0u);
  }
}

TEST(ScreenWriter, NewLineGoesThroughTheDosConsole) {
  ConsoleRig rig;
  rig.screen.move_to(7, 30);
  // Only the new line reaches DOS, while the letters go straight to text memory. The writer then
  // has to take over the new position, or 'c' would not appear at row 8, column 0.
  rig.screen.print_text(screen_text("ab", ST_NEWLINE, "c"));
  EXPECT_EQ(rig.pc.dos.console_output(), "\r\n");
  EXPECT_EQ(rig.row_from(8, 0, 1), "c");
}

TEST(ScreenWriter, WritesBelowTheScreenNeverReachPastTheTextMemory) {
  struct Adapter {
    fake::Adapter adapter;
    uint16_t segment;
    uint16_t bytes;
  };
  // A monochrome adapter's 4 KiB end a little into row 25, a colour one's 32 KiB at row 204.
  for (Adapter adapter : {Adapter{fake::Adapter::MONO, platform::MONO_TEXT_SEGMENT, 0x1000},
                          Adapter{fake::Adapter::VGA, platform::COLOUR_TEXT_SEGMENT, 0x8000}}) {
    SCOPED_TRACE(adapter.bytes);
    ConsoleRig rig(adapter.adapter);
    rig.screen.probe_adapter();
    std::string before = rig.pc.bios.screen_text();
    // The 4 KiB right behind the text memory are copied before drawing and compared at the end, so
    // a write that runs over the end is caught.
    const uint8_t* past_end = rig.pc.bios.memory().at(adapter.segment, adapter.bytes);
    std::vector<uint8_t> beyond(past_end, past_end + 4096);
    uint64_t visible_writes = rig.pc.bios.active_text_memory().visible_cell_writes();

    // From the last cell the first ST_RIGHT steps to row 25, so that all the text of the loop
    // falls below the visible screen.
    rig.screen.move_to(24, 79);
    for (int line = 0; line < 150; ++line) {
      rig.screen.print_text(screen_text(ST_RIGHT, repeated_text<100>('Q'), ST_NEWLINE));
    }
    // ST_RIGHT has no limit on the row: walk the writer off the end of the text memory.
    rig.screen.move_to(200, 0);
    // 800 steps of one cell are ten rows, which takes the writer from row 200 to 210. That is past
    // the end of both text memories, and the 200 R must then be dropped.
    rig.screen.print_text(screen_text(repeated_text<800>(ST_RIGHT), repeated_text<200>('R')));
    EXPECT_GE(rig.screen.writer_row(), 210);
    EXPECT_EQ(rig.pc.bios.screen_text(), before);
    // Equal text would not reveal a visible cell overwritten with the same contents; the counter
    // does.
    EXPECT_EQ(rig.pc.bios.active_text_memory().visible_cell_writes(), visible_writes);
    EXPECT_EQ(std::vector<uint8_t>(past_end, past_end + 4096), beyond);
  }
}

TEST(ScreenWriter, ProbeKeepsTheDefaultsOnAnActiveEgaOrVga) {
  ConsoleRig rig(fake::Adapter::VGA);
  rig.screen.probe_adapter();
  EXPECT_EQ(rig.screen.text_memory_base(), platform::COLOUR_TEXT_SEGMENT);
  EXPECT_EQ(rig.screen.text_attribute(), 0x07);
  EXPECT_FALSE(is_set(rig.screen.snow_wait()));
  rig.screen.print_text(screen_text("ok"));
  // With the snow wait off, printing must not read the status port at all.
  EXPECT_EQ(rig.pc.bios.status_port_reads(), 0u);
  EXPECT_EQ(rig.row_from(0, 0, 2), "ok");
}

TEST(ScreenWriter, ProbeChoosesTheMonochromeTextMemory) {
  ConsoleRig rig(fake::Adapter::MONO);
  rig.screen.probe_adapter();
  EXPECT_EQ(rig.screen.text_memory_base(), platform::MONO_TEXT_SEGMENT);
  EXPECT_EQ(rig.screen.crt_status_port(), 0x3BA);
  EXPECT_EQ(rig.screen.text_attribute(), 0x07);
  EXPECT_FALSE(is_set(rig.screen.snow_wait()));
  rig.screen.print_text(screen_text("mono"));
  EXPECT_EQ(rig.row_from(0, 0, 4), "mono");
  // The colour segment must stay blank, which shows that the text went to the monochrome memory
  // alone.
  EXPECT_EQ(rig.pc.bios.text_memory(platform::COLOUR_TEXT_SEGMENT).character_at(0), ' ');
}

TEST(ScreenWriter, ProbeOnACgaTakesTheAttributeUnderTheCursorAndWaitsForRetrace) {
  ConsoleRig rig(fake::Adapter::CGA);
  // Plants a cell with attribute 0x1F under the cursor before the probe, which is to adopt that
  // attribute.
  rig.pc.bios.text_memory(platform::COLOUR_TEXT_SEGMENT).write_cell(0, 'x', 0x1F);
  rig.screen.probe_adapter();
  EXPECT_EQ(rig.screen.crt_status_port(), 0x3DA);
  EXPECT_EQ(rig.screen.text_memory_base(), platform::COLOUR_TEXT_SEGMENT);
  EXPECT_EQ(rig.screen.text_attribute(), 0x1F);
  EXPECT_TRUE(is_set(rig.screen.snow_wait()));

  // The fake's status bit reads 1 on every third read: each cell write waits for one.
  rig.screen.print_text(screen_text("snow", attribute(0x00), ST_HOME));
  // Only the four letters write cells; the attribute change and ST_HOME write none. At three
  // status reads for each letter that makes 12, so the probe itself must not read the port.
  EXPECT_EQ(rig.pc.bios.status_port_reads(), 4u * 3u);
  EXPECT_EQ(rig.row_from(0, 0, 4), "snow");
  EXPECT_EQ(rig.pc.bios.attribute_at(0, 0), 0x1F);
}

TEST(ScreenWriter, ProbeOfAnEgaThatIsNotTheActiveDisplayFollowsTheCrtPort) {
  ConsoleRig rig(fake::Adapter::VGA);
  // Bit 0x08 of this BIOS byte marks the EGA as not being the active display. The probe then has
  // to treat the machine like a CGA, with port 0x3DA and the snow wait on.
  uint8_t* ega_information =
      rig.pc.bios.memory().at(platform::BIOS_DATA_SEGMENT, platform::BIOS_EGA_INFORMATION_OFFSET);
  *ega_information |= 0x08;
  rig.screen.probe_adapter();
  EXPECT_EQ(rig.screen.crt_status_port(), 0x3DA);
  EXPECT_TRUE(is_set(rig.screen.snow_wait()));
}

TEST(ScreenWriter, SetVideoModeLeavesTheWriterAlone) {
  ConsoleRig rig;
  rig.screen.move_to(9, 9);
  rig.screen.set_attribute(0x4F);
  // Emptying the log after the setup leaves only what set_video_mode causes, so the exact
  // comparison below proves that it makes a single BIOS call.
  rig.pc.bios.clear_calls();
  rig.screen.set_video_mode(3);
  EXPECT_EQ(rig.pc.bios.calls(), std::vector<std::string>{"set_video_mode 03"});
  EXPECT_EQ(rig.screen.writer_row(), 9);
  EXPECT_EQ(rig.screen.writer_col(), 9);
  EXPECT_EQ(rig.screen.text_attribute(), 0x4F);
}

TEST(ScreenWriter, ClearUsesTheWholeScreenWindowInTheCurrentAttribute) {
  ConsoleRig rig;
  rig.pc.bios.clear_calls();
  rig.screen.print_text(screen_text(attribute(0x30), ST_CLEAR));
  ASSERT_FALSE(rig.pc.bios.calls().empty());
  // The numbers are the line count, then top, left, bottom and right, then the attribute in hex. A
  // count of 0 tells the BIOS to blank the whole window instead of scrolling it.
  EXPECT_EQ(rig.pc.bios.calls().front(), "scroll_window_up 0 0 0 24 79 30");
}

}  // namespace
}  // namespace folioglyph
