#include "console/prompts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/screen_text.h"
#include "console_rig.h"

namespace folioglyph {
namespace {

TEST(Prompts, BeepIsOneBelThroughDosStringOutput) {
  ConsoleRig rig;
  beep(rig.pc.dos);
  EXPECT_EQ(rig.pc.dos.console_output(), "\x07");
  EXPECT_EQ(rig.pc.bios.beep_count(), 1u);
  // The bell is a control character for DOS, so the cursor does not advance.
  EXPECT_EQ(rig.pc.bios.cursor().column, 0);
}

TEST(Prompts, ShortPauseWaitsTenTicks) {
  struct PauseCase {
    const char* name;
    uint32_t start_ticks;
    uint32_t step_ticks;  // how far the clock moves between two reads
  };
  // The wrap and midnight cases make the counter fall during the wait. A plain comparison with
  // start plus 10 would then end too early or hang.
  const std::vector<PauseCase> cases = {
      {"plain", 1000, 1},
      {"a 16-bit wrap", 0xFFFA, 1},
      {"a 16-bit wrap in coarse steps", 0x2FFFE, 3},
      {"a midnight reset", fake::TICKS_PER_DAY - 4, 1},
      {"a midnight reset in coarse steps", fake::TICKS_PER_DAY - 5, 4},
      {"a midnight reset right at the start", fake::TICKS_PER_DAY - 1, 1},
      {"steps larger than the pause", 50, 25},
  };
  for (const PauseCase& test : cases) {
    SCOPED_TRACE(test.name);
    ConsoleRig rig;
    rig.pc.bios.set_ticks(test.start_ticks);
    rig.pc.bios.set_tick_step(test.step_ticks);
    short_pause(rig.pc.bios);
    // The first read is the start; the last read is the first at 10 ticks or more after it.
    uint64_t waited = (rig.pc.bios.tick_reads() - 1) * test.step_ticks;
    EXPECT_GE(waited, 10u);
    // One step less must be under 10 ticks, so the pause ends at the first read that suffices.
    // With steps of 4 that is the fourth read, 12 ticks after the start, since 8 are too few.
    EXPECT_LT(waited - test.step_ticks, 10u);
  }
}

// The two notices shown two rows below a prompt: their text and attribute,
// the prompt's own text left as it was, and where the writer and the cursor
// are left for what follows.
TEST(Prompts, NoticesBelowThePrompt) {
  struct NoticeCase {
    const char* name;
    const char* prompt;
    void (*print_prompt)(ScreenWriter&);
    void (*show)(ScreenWriter&);
    const char* notice;  // on row 5 from column 0
    uint8_t attribute;
    std::vector<int> attribute_columns;
    int writer_row;
    int writer_col;
    uint32_t tick_reads;  // the short pause's, when there is one
  };
  const NoticeCase cases[] = {
      {"the Esc hint",
       "Tip",
       [](ScreenWriter& screen) { screen.print_text(screen_text("Tip", ST_KEEP_CURSOR)); },
       show_esc_hint,
       " Press ESC to abort ",
       0x0E,
       {1},
       6,
       0,
       0},
      {"the aborted notice",
       "Name > ",
       [](ScreenWriter& screen) { screen.print_text(screen_text("Name > ", ST_KEEP_CURSOR)); },
       show_aborted,
       "  ABORTED   ",
       0x4F,
       {0, 10},
       7,
       0,
       11},
  };
  for (const NoticeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleRig rig;
    rig.screen.move_to(3, 0);
    c.print_prompt(rig.screen);
    c.show(rig.screen);
    const std::string prompt(c.prompt);
    EXPECT_EQ(rig.row_from(3, 0, static_cast<int>(prompt.size()) + 1), prompt + " ");
    EXPECT_EQ(rig.row_from(5, 0, static_cast<int>(std::string(c.notice).size())), c.notice);
    for (int column : c.attribute_columns) {
      EXPECT_EQ(rig.pc.bios.attribute_at(5, column), c.attribute) << "column " << column;
    }
    EXPECT_EQ(rig.screen.text_attribute(), 0x07);
    EXPECT_EQ(rig.screen.writer_row(), c.writer_row);
    EXPECT_EQ(rig.screen.writer_col(), c.writer_col);
    EXPECT_EQ(rig.pc.bios.cursor().row, c.writer_row);  // kept for the prompt that follows
    EXPECT_EQ(rig.pc.bios.tick_reads(), c.tick_reads);
  }
}

}  // namespace
}  // namespace folioglyph
