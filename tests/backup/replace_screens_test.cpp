// The screens of R: the choice screen as tabled (texts, attributes, the
// wrapped 153-character line, the cursor on its black blank), the keys it
// ignores, the REPLACE and RESTORE headers and prompts, RESTORE's typed name
// (69 characters, blanks kept), the proceed question and the closing notices.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "backup/replace_rig.h"

namespace replace_test {
namespace {

using Segments = std::vector<std::pair<std::string, int>>;

// The row as runs of one attribute each, without the trailing cells that are
// blanks in fill_attribute (what clearing the screen left there).
Segments segments(const machine::front::ScreenSnapshot& screen, uint8_t row,
                  uint8_t fill_attribute) {
  // The text screen is 80 columns wide and its cells are stored row after row, so row 12 covers
  // cells 960 to 1,039.
  size_t first = size_t{row} * 80;
  size_t end = first + 80;
  // Both the character and the attribute must match the fill. A trailing blank in another
  // attribute is part of the picture and stays, as does the one in attribute 0x00 that ends row 12
  // of the choice screen. A row holding nothing but fill shrinks to no segments at all.
  while (end > first && screen.characters[end - 1] == ' ' &&
         screen.attributes[end - 1] == fill_attribute) {
    --end;
  }
  Segments found;
  for (size_t cell = first; cell < end; ++cell) {
    int attribute = screen.attributes[cell];
    // A run ends where the attribute changes, whatever the characters are. Neighbouring pieces in
    // one attribute therefore merge, and an expected row must not split them: two entries with the
    // same attribute side by side could not match.
    if (found.empty() || found.back().second != attribute) found.push_back({"", attribute});
    found.back().first.push_back(static_cast<char>(screen.characters[cell]));
  }
  return found;
}

// Renders a row as [attribute]"text" pieces for failure messages, the attribute as two hex digits.
// The red prompt header, for example, starts with [4F].
std::string describe(const Segments& row) {
  std::string text;
  for (const auto& [piece, attribute] : row) {
    char code[8];
    std::snprintf(code, sizeof code, "%02X", attribute);
    text += std::string("[") + code + "]\"" + piece + "\" ";
  }
  return text;
}

// 153 characters, so on the screen it fills one row with 80 and runs on into the next with 73. The
// tests cut it at 80 for that reason; the first part ends in "renamed" and the second starts with
// the blank before "after".
const std::string SECOND_CAUTION_LINE =
    " Do NOT \"Restore/Replace\" a directory if a \"file\" was deleted, added, or renamed after "
    "directory`s BU was created.  Exception: \"REPLACE\" a directory with";

// Each test gets a fresh volume with the directory \S, holding one file, and its back-up \BK\S.BU.
// The back-up is made by copying the directory's cluster chain on the host, so these tests don't
// depend on the program's own back-up command.
class ReplaceScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.format_fat16();
    ASSERT_TRUE(rig.mmd("\\BK"));
    ASSERT_TRUE(rig.mmd("\\S"));
    ASSERT_TRUE(rig.put_file("\\S\\A.TXT", "a\r\n"));
    // Has to follow the creation of A.TXT: the back-up must list the same names as \S, or RESTORE
    // would not find every target name in it.
    ASSERT_TRUE(rig.put_file("\\BK\\S.BU", rig.chain_bytes("\\S")));
    rig.install_pointer();
  }

  ReplaceRig rig;
};

TEST_F(ReplaceScreens, TheChoiceScreenAsTabled) {
  // The script ends on the choice screen, so its key wait cuts the power. waits[0] is the screen
  // before R was read and waits[1] is the choice screen itself.
  WriteBackRun run = rig.run("R");
  ASSERT_EQ(run.waits.size(), 2u);
  const machine::front::ScreenSnapshot& screen = run.waits[1];
  // Indexed by screen row, with {} for an empty one. The last entry is row 12; the loop below
  // expects the rows after it to be empty too.
  const std::vector<Segments> rows = {
      {{" ", 0x0F}, {" \"REPLACE\" or \"RESTORE\" a Sub-Directory (with it`s BackUp (BU)) ", 0x30}},
      {},
      {{" CAUTION:", 0x8E},
       {" Make SURE input file (directory) is the Back Up for destination.", 0x0E}},
      {{SECOND_CAUTION_LINE.substr(0, 80), 0x0E}},
      {{SECOND_CAUTION_LINE.substr(80), 0x0E}},
      {{" renamed \"files\" is OK.", 0x0E}, {"  \"LFN\" = long filename", 0x0F}},
      {},
      {{" \"File\" includes \"children\" directories (names).", 0x0F}},
      {},
      {{" 1.", 0x0F},
       {" \"RESTORE\" a sub-directory.", 0x0A},
       {" \"Target\" dir must not have LFNs.", 0x0C}},
      {{"    Example: UnZipped (Dos mode) directory/files with lost LFNs, etc.", 0x07}},
      {},
      {{" 2.", 0x0F},
       {" \"REPLACE\" a sub-directory with it`s Back Up (same cluster pointers, etc.).", 0x0A},
       {" ", 0x00}},
  };
  for (uint8_t row = 0; row < 25; ++row) {
    Segments expected = row < rows.size() ? rows[row] : Segments{};
    EXPECT_EQ(segments(screen, row, 0x0F), expected)
        << "row " << int(row) << ": " << describe(segments(screen, row, 0x0F));
  }
  // Stops the test before the cursor is dereferenced, should it be hidden.
  ASSERT_TRUE(screen.cursor.has_value());
  EXPECT_EQ(screen.cursor->row, 12);
  // " 2." takes 3 columns and the green text 75, which puts the black blank at column 78.
  EXPECT_EQ(screen.cursor->column, 78);  // on the black blank
}

TEST_F(ReplaceScreens, OtherKeysOnTheChoiceScreenDoNothingAndEscGoesBack) {
  // Eight keys give eight waits, each taken before its key is read. R is read at wait 0 and Q at
  // wait 1, so waits 2 to 6 show the screen after Q, 3, Down, Enter and F1, and wait 7 the one
  // after Esc.
  WriteBackRun run = rig.run("RQ3{Down}{Enter}{F1}{Esc}X");
  EXPECT_TRUE(run.ended_cleanly());
  ASSERT_EQ(run.waits.size(), 8u);
  for (size_t wait = 2; wait <= 6; ++wait) {
    SCOPED_TRACE("wait " + std::to_string(wait));
    // Equal characters alone would also pass if the screen were painted again with the same text;
    // the count of cell writes catches that.
    EXPECT_EQ(run.waits[wait].cell_writes, run.waits[1].cell_writes);
    EXPECT_EQ(run.waits[wait].characters, run.waits[1].characters);
    EXPECT_EQ(run.waits[wait].cursor.has_value(), true);
  }
  EXPECT_NE(run.screen(7).find("Folioglyphometer  V1.6"), std::string::npos) << run.screen(7);
  EXPECT_EQ(run.beeps, 0u);
  EXPECT_EQ(run.pointer_rw_opens, 0);
}

TEST_F(ReplaceScreens, TheReplaceHeaderAndItsBackUpPrompt) {
  WriteBackRun run = rig.run("R2");
  ASSERT_EQ(run.waits.size(), 3u);
  const machine::front::ScreenSnapshot& screen = run.waits[2];
  EXPECT_EQ(segments(screen, 0, 0x0F),
            (Segments{{" Replace a Sub-Directory with it`s Back UP ", 0x4F}}));
  EXPECT_EQ(
      segments(screen, 2, 0x0F),
      (Segments{{" CAUTION:", 0x8E},
                {" Use ONLY on the original sub-directory you made a BU of (NOT a copy)", 0x0E}}));
  EXPECT_EQ(segments(screen, 4, 0x0F),
            (Segments{{" (Overwrites the same clusters used by destination directory)", 0x07}}));
  // Compared as plain text, without attributes, and just up to the length of the expected string.
  // The 31 characters of the prompt put the cursor at column 31.
  EXPECT_EQ(run.row(2, 6).substr(0, 19), " Press ESC to abort");
  EXPECT_EQ(run.row(2, 8).substr(0, 31), " Enter Dir (backup) FileName > ");
  ASSERT_TRUE(screen.cursor.has_value());
  EXPECT_EQ(screen.cursor->row, 8);
  EXPECT_EQ(screen.cursor->column, 31);
}

TEST_F(ReplaceScreens, TheRestoreHeaderAndItsBackUpPrompt) {
  WriteBackRun run = rig.run("R1");
  ASSERT_EQ(run.waits.size(), 3u);
  const machine::front::ScreenSnapshot& screen = run.waits[2];
  EXPECT_EQ(
      segments(screen, 0, 0x0F),
      (Segments{{" Restore a Sub-Directory (example: copy/duplicate with lost LFNs) ", 0x4F}}));
  EXPECT_EQ(
      segments(screen, 2, 0x0F),
      (Segments{{"Compares file/dirnames (source & destination), then copies the cluster pointers",
                 0x0E}}));
  EXPECT_EQ(
      segments(screen, 3, 0x0F),
      (Segments{{"(destination) to matched file/dirnames in Back Up (in Memory), then overwrites",
                 0x0E}}));
  EXPECT_EQ(
      segments(screen, 4, 0x0F),
      (Segments{{"the destination sub-directory with the BU (adjusted cluster pointers).", 0x0E}}));
  EXPECT_EQ(segments(screen, 6, 0x0F),
            (Segments{{" (overwrites the same clusters used by destination directory)", 0x07}}));
  // The blank after ">" is in 0x0A, not in the fill attribute, so it survives the trimming. The
  // pieces are 15, 7 and 12 characters long, which gives the cursor column 34.
  EXPECT_EQ(segments(screen, 8, 0x0F),
            (Segments{{"Enter directory", 0x0A}, {" BackUp", 0x0F}, {" filename > ", 0x0A}}));
  ASSERT_TRUE(screen.cursor.has_value());
  EXPECT_EQ(screen.cursor->row, 8);
  EXPECT_EQ(screen.cursor->column, 34);
}

TEST_F(ReplaceScreens, RestoreTakesAtMost69TypedCharacters) {
  // After the 75 letters and Enter, k answers the wait at the error message and X leaves the
  // program. ended_cleanly also fails if a key is left unread.
  WriteBackRun run = rig.run("R1" + std::string(75, 'a') + "{Enter}kX");
  EXPECT_TRUE(run.ended_cleanly());
  int failed = run.wait_showing("ERROR, file NOT found ");
  // wait_showing gives -1 when the text is missing, and that would turn into a huge index in the
  // calls of row.
  ASSERT_GE(failed, 0);
  // The prompt and the name wrap onto the next row: 34 + 69 characters.
  std::string typed = run.row(failed, 8).substr(34) + run.row(failed, 9).substr(0, 23);
  // Row 8 has room for 80 - 34 = 46 letters, and the other 23 stand at the start of row 9.
  EXPECT_EQ(typed, std::string(69, 'a'));
  EXPECT_EQ(run.row(failed, 9).substr(23, 1), " ");
  // Six refused characters, then the failed open.
  EXPECT_EQ(run.beeps, 7u);
}

TEST_F(ReplaceScreens, RestoreKeepsBlanksInTheNameAndReplaceRemovesThem) {
  // ST.BU exists so that the two commands give different results for the same typed name: with the
  // blank removed the file is found, with the blank kept it is not.
  ASSERT_TRUE(rig.put_file("\\BK\\ST.BU", rig.chain_bytes("\\S")));
  // DOS takes the blank as a character of the name: "S T" is not "ST".
  WriteBackRun restore = rig.run("R1\\BK\\S T.BU{Enter}kX");
  EXPECT_TRUE(restore.ended_cleanly());
  EXPECT_TRUE(restore.showed("ERROR, file NOT found "));
  // No target is given. Esc leaves at the next prompt, since the note with the squeezed name is
  // all that is wanted here.
  WriteBackRun replace = rig.run("R2\\BK\\S T.BU{Enter}{Esc}X");
  EXPECT_TRUE(replace.ended_cleanly());
  EXPECT_TRUE(replace.showed(" NOTE: The BackUp FileName > \"\\BK\\ST.BU\""));
  EXPECT_FALSE(replace.showed("ERROR, file NOT found "));
}

TEST_F(ReplaceScreens, TheProceedQuestionAndTheRestoredNotice) {
  // q tries a key the question should ignore, and P accepts. No key follows, so the run ends in a
  // power cut and is not checked for a clean end.
  WriteBackRun run = rig.run("R1\\BK\\S.BU{Enter}\\S{Enter}qP");
  int question = run.wait_showing("Proceed to overwrite");
  ASSERT_GE(question, 0);
  const machine::front::ScreenSnapshot& screen = run.waits[question];
  // The question's place on the screen is taken from the cursor, which waits at column 0 two rows
  // below the line with Esc and P.
  uint8_t row = screen.cursor.value_or(platform::CursorPosition{}).row;
  // Rows are passed as uint8_t: with a cursor above row 3, row - 3 would wrap to a row far outside
  // the screen.
  ASSERT_GE(row, 3);
  // The fill is 0x07 here, not the 0x0F of the choice screen and the headers.
  EXPECT_EQ(segments(screen, row - 3, 0x07),
            (Segments{{"All files/dirs in \"target\" dir were found in file.", 0x0A}}));
  EXPECT_EQ(segments(screen, row - 2, 0x07),
            (Segments{{"Esc", 0x0F},
                      {" Aborts or", 0x0A},
                      {" \"P\"", 0x0F},
                      {" Proceed to overwrite \"target\" directory", 0x0A}}));
  EXPECT_EQ(screen.cursor->column, 0);
  // q did nothing; the notice stands alone on a cleared screen during its pauses.
  EXPECT_EQ(run.waits[question + 1].cell_writes, screen.cell_writes);
  bool noticed = false;
  // The notice waits for no key, so it is looked for among the pauses, the screens kept when the
  // program reads the tick clock.
  for (const machine::front::ScreenSnapshot& paused : run.pauses) {
    // Leading blanks are not trimmed, so the 18 of them in 0x07 pin the notice to column 18.
    if (segments(paused, 12, 0x07) ==
        Segments{{std::string(18, ' '), 0x07},
                 {"{{{{{{{ Directory has been \"Restored\" }}}}}}}", 0x0F}}) {
      noticed = true;
      for (uint8_t other = 0; other < 25; ++other) {
        if (other == 12) continue;
        EXPECT_EQ(segments(paused, other, 0x07), Segments{}) << int(other);
      }
    }
  }
  EXPECT_TRUE(noticed);
}

TEST_F(ReplaceScreens, TheReplacedNoticeAtRow12Column18) {
  WriteBackRun run = rig.run("R2\\BK\\S.BU{Enter}\\S{Enter}X");
  EXPECT_TRUE(run.ended_cleanly());
  bool noticed = false;
  for (const machine::front::ScreenSnapshot& paused : run.pauses) {
    // One matching pause is enough; other pauses of the run may show other screens.
    noticed |= segments(paused, 12, 0x07) ==
               Segments{{std::string(18, ' '), 0x07},
                        {"{{{{{{{ Directory has been \"Replaced\" }}}}}}}", 0x0F}};
  }
  EXPECT_TRUE(noticed);
}

}  // namespace
}  // namespace replace_test
