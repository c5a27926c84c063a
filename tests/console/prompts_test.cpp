/*
 * Checks the small helpers that talk to the user between inputs: the beep, the timed pause, the
 * Esc hint and the abort notice. The pause is run against the fake clock, which advances with the
 * reads, so the number of reads tells how long it waited.
 */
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

TEST(Prompts, EscHintTextAndAttributes) {
  ConsoleRig rig;
  rig.screen.move_to(3, 0);
  rig.screen.print_text(screen_text("Tip", ST_KEEP_CURSOR));
  show_esc_hint(rig.screen);
  EXPECT_EQ(rig.row_from(3, 0, 4), "Tip ");
  // The hint starts two rows below the line in use, leaving row 4 empty, and ends at the start of
  // row 6.
  EXPECT_EQ(rig.row_from(5, 0, 20), " Press ESC to abort ");
  EXPECT_EQ(rig.pc.bios.attribute_at(5, 1), 0x0E);
  EXPECT_EQ(rig.screen.text_attribute(), 0x07);
  EXPECT_EQ(rig.screen.writer_row(), 6);
  EXPECT_EQ(rig.screen.writer_col(), 0);
  EXPECT_EQ(rig.pc.bios.cursor().row, 6);  // kept for the prompt that follows
}

TEST(Prompts, AbortedNoticeThenAShortPause) {
  ConsoleRig rig;
  rig.screen.move_to(3, 0);
  rig.screen.print_text(screen_text("Name > ", ST_KEEP_CURSOR));
  show_aborted(rig.screen);
  EXPECT_EQ(rig.row_from(5, 0, 12), "  ABORTED   ");
  EXPECT_EQ(rig.pc.bios.attribute_at(5, 0), 0x4F);
  EXPECT_EQ(rig.pc.bios.attribute_at(5, 10), 0x4F);
  EXPECT_EQ(rig.screen.text_attribute(), 0x07);
  EXPECT_EQ(rig.screen.writer_row(), 7);
  EXPECT_EQ(rig.pc.bios.cursor().row, 7);
  // One read for the start and ten more make a pause of ten ticks at one tick a read.
  EXPECT_EQ(rig.pc.bios.tick_reads(), 11u);
}

}  // namespace
}  // namespace folioglyph
