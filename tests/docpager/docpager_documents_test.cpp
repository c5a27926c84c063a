// Runs of docpager through its list of documents: what is shown at each key
// wait, which files are opened, read and closed, and how the run ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docpager_run.h"

namespace {

using docpager_test::DocpagerRun;
using docpager_test::dos_text;
using docpager_test::ScreenAtWait;

const platform::KeyWord ANY_KEY = fake::typed_key('x');
// The order matters: it is the order in which the program opens its documents, and the tests use
// the index as the number of the key wait.
const char* const NAMES[] = {"READ-ME.DOC", "FOL-GLY.DOC", "IMPROVE.DOC", "OTH-PGMS.DOC"};

std::string quoted(const std::string& name) {
  return "\"" + name + "\"";
}

// The prompt is 22 characters long counting its leading blank, so the cursor stands right behind
// it in column 22. The rows below must be blank, which also catches remains of an earlier browse
// screen.
void expect_not_found_screen(const ScreenAtWait& screen, const std::string& name) {
  EXPECT_EQ(screen.row_trimmed(0), "File not found, " + quoted(name));
  EXPECT_EQ(screen.row_trimmed(1), "");
  EXPECT_EQ(screen.row_trimmed(2), " <<<< PRESS A KEY >>>>");
  for (unsigned row = 3; row < 25; ++row) EXPECT_EQ(screen.row_trimmed(row), "") << "row " << row;
  EXPECT_EQ(screen.cursor.row, 2);
  EXPECT_EQ(screen.cursor.column, 22);
}

void expect_browse_screen(const ScreenAtWait& screen, const std::string& name) {
  // The row is compared over its full 80 columns, padding included, so that the end of a longer
  // name shown before would be noticed. For READ-ME.DOC the padding is 80 - 24 - 15 - 11 - 2 = 28
  // blanks.
  EXPECT_EQ(screen.rows[22], std::string(24, ' ') + " Current file, " + quoted(name) +
                                 std::string(80 - 24 - 15 - name.size() - 2, ' '));
  EXPECT_EQ(screen.row_trimmed(23),
            " Command keys: Up, Dn, PgUp, PgDn, Enter = next \"*.DOC\" file (if), Esc = exit");
}

void expect_cleared_and_ended(const DocpagerRun& run) {
  // This looks at the screen after the program has returned, not at a key wait. It fits the
  // endings that clear the screen; the read error and memory endings leave their message standing
  // and are checked in their own tests.
  ScreenAtWait screen = run.final_screen();
  for (unsigned row = 0; row < 25; ++row) {
    EXPECT_EQ(screen.row_trimmed(row), "") << "row " << row;
    EXPECT_EQ(screen.attributes[row], std::string(80, '\x07')) << "row " << row;
  }
  EXPECT_EQ(screen.cursor.row, 2) << "two CR LF pairs after the clear";
  EXPECT_EQ(screen.cursor.column, 0);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_TRUE(run.dos.terminated());
  EXPECT_EQ(run.dos.return_code(), 0);
  EXPECT_EQ(run.dos.open_handles(), 0u);
}

TEST(DocpagerDocuments, NoDocumentShowsFourNotFoundScreensThenEnds) {
  DocpagerRun run;
  run.run({ANY_KEY, ANY_KEY, ANY_KEY, ANY_KEY});
  ASSERT_EQ(run.waits().size(), 4u);
  for (size_t index = 0; index < 4; ++index) {
    SCOPED_TRACE(NAMES[index]);
    expect_not_found_screen(run.waits()[index], NAMES[index]);
    // The beep count runs on through the whole run, so one beep for each missing document gives 1,
    // 2, 3 and 4 at the four waits.
    EXPECT_EQ(run.waits()[index].beeps, index + 1);
  }
  expect_cleared_and_ended(run);
  // A failed open gives no handle, so the log must hold four opens with no read or close between
  // them.
  EXPECT_EQ(run.dos.file_calls(),
            (std::vector<std::string>{"open READ-ME.DOC", "open FOL-GLY.DOC", "open IMPROVE.DOC",
                                      "open OTH-PGMS.DOC"}));
  EXPECT_EQ(run.bios.keys_left(), 0u);
}

TEST(DocpagerDocuments, AnyOpenErrorCountsAsNotFound) {
  DocpagerRun run;
  run.dos.add_file("READ-ME.DOC", "there\r\n");
  // The file exists but opening it gives ACCESS_DENIED, while the other three names give
  // FILE_NOT_FOUND. Both errors must lead to the same screen.
  run.dos.deny_open_of("READ-ME.DOC");
  run.run({ANY_KEY, ANY_KEY, ANY_KEY, ANY_KEY});
  ASSERT_EQ(run.waits().size(), 4u);
  expect_not_found_screen(run.waits()[0], "READ-ME.DOC");
  expect_cleared_and_ended(run);
}

TEST(DocpagerDocuments, OnlyTheThirdIsBrowsedBetweenNotFoundScreens) {
  DocpagerRun run;
  run.dos.add_file("IMPROVE.DOC", dos_text({"third document"}));
  // Keys are used up in document order: two for the prompts of the first two names, Enter to leave
  // the browsed third, and one for the prompt of the fourth. Enter on the last document that
  // exists must still go on to the missing one after it.
  run.run({ANY_KEY, ANY_KEY, fake::KEY_ENTER, ANY_KEY});
  ASSERT_EQ(run.waits().size(), 4u);
  expect_not_found_screen(run.waits()[0], "READ-ME.DOC");
  expect_not_found_screen(run.waits()[1], "FOL-GLY.DOC");
  expect_browse_screen(run.waits()[2], "IMPROVE.DOC");
  EXPECT_EQ(run.waits()[2].rows[0].substr(0, 15), "third document\xAE");
  expect_not_found_screen(run.waits()[3], "OTH-PGMS.DOC");
  expect_cleared_and_ended(run);
  // The close of IMPROVE.DOC stands before the open of OTH-PGMS.DOC: the text is read once and
  // browsed from memory, with no further file calls for it.
  EXPECT_EQ(run.dos.file_calls(),
            (std::vector<std::string>{"open READ-ME.DOC", "open FOL-GLY.DOC", "open IMPROVE.DOC",
                                      "read IMPROVE.DOC 65530", "close IMPROVE.DOC",
                                      "open OTH-PGMS.DOC"}));
}

TEST(DocpagerDocuments, EnterShowsTheNextDocumentFromItsTopWithNothingLeftOver) {
  std::vector<std::string> long_lines;
  for (int line = 0; line < 60; ++line) long_lines.push_back("first " + std::to_string(line));
  DocpagerRun run;
  run.dos.add_file("READ-ME.DOC", dos_text(long_lines));
  run.dos.add_file("FOL-GLY.DOC", dos_text({"b1", "b2"}));
  // Page Down first moves the long document to top row 22, so a top row carried over to the second
  // document would show a blank window instead of b1. Its two short lines leave rows 2 to 21 to
  // reveal any text left from the first.
  run.run({fake::KEY_PAGE_DOWN, fake::KEY_ENTER, fake::KEY_ESC});
  ASSERT_EQ(run.waits().size(), 3u);
  EXPECT_EQ(run.waits()[1].row_trimmed(0), "first 22\xAE");
  const ScreenAtWait& second = run.waits()[2];
  expect_browse_screen(second, "FOL-GLY.DOC");
  EXPECT_EQ(second.row_trimmed(0), "b1\xAE");
  EXPECT_EQ(second.row_trimmed(1), "b2\xAE");
  for (unsigned row = 2; row < 22; ++row) EXPECT_EQ(second.row_trimmed(row), "") << "row " << row;
  EXPECT_EQ(run.dos.most_open_at_once(), 1u) << "each document is closed before the next opens";
  expect_cleared_and_ended(run);
  EXPECT_EQ(run.dos.file_calls().back(), "close FOL-GLY.DOC");
}

TEST(DocpagerDocuments, EscClearsTheScreenAndEndsWithoutTheLaterDocuments) {
  DocpagerRun run;
  run.dos.add_file("READ-ME.DOC", dos_text({"one"}));
  run.dos.add_file("FOL-GLY.DOC", dos_text({"two"}));
  run.run({fake::KEY_ESC});
  ASSERT_EQ(run.waits().size(), 1u);
  expect_cleared_and_ended(run);
  // FOL-GLY.DOC is present, so its missing open shows that Esc ends the whole run and does not
  // just skip to the next document.
  EXPECT_EQ(run.dos.file_calls(),
            (std::vector<std::string>{"open READ-ME.DOC", "read READ-ME.DOC 65530",
                                      "close READ-ME.DOC"}));
}

TEST(DocpagerDocuments, EmptyOrUnreadableFirstDocumentEndsWithTheMessageAboveThePrompt) {
  struct Case {
    const char* what;
    bool read_fails;
  };
  for (Case c : {Case{"empty", false}, Case{"read fails", true}}) {
    SCOPED_TRACE(c.what);
    DocpagerRun run;
    run.dos.add_file("READ-ME.DOC", c.read_fails ? "some text\r\n" : "");
    if (c.read_fails) run.dos.fail_reads_of("READ-ME.DOC");
    run.dos.add_file("FOL-GLY.DOC", dos_text({"never shown"}));
    // No key is queued: the program must end here without waiting for one. Unlike a failed open,
    // which goes on to the next name, a read that fails or gives 0 bytes ends the run, so
    // FOL-GLY.DOC is never opened.
    run.run({});
    EXPECT_TRUE(run.waits().empty());
    ScreenAtWait screen = run.final_screen();
    // Two CR LF pairs put the message on row 2, and two more after it leave the cursor on row 4.
    EXPECT_EQ(screen.row_trimmed(2), " Read error or zero length file \"READ-ME.DOC\"");
    EXPECT_EQ(screen.cursor.row, 4);
    EXPECT_EQ(screen.cursor.column, 0);
    EXPECT_EQ(screen.beeps, 1u);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.dos.return_code(), 0);
    EXPECT_EQ(run.dos.file_calls(),
              (std::vector<std::string>{"open READ-ME.DOC", "read READ-ME.DOC 65530",
                                        "close READ-ME.DOC"}));
  }
}

TEST(DocpagerDocuments, ReadErrorAfterABrowsedDocumentKeepsItsPageOnScreen) {
  DocpagerRun run;
  std::vector<std::string> lines;
  for (int line = 0; line < 30; ++line) lines.push_back("row " + std::to_string(line));
  run.dos.add_file("READ-ME.DOC", dos_text(lines));
  run.dos.add_file("FOL-GLY.DOC", "");
  run.run({fake::KEY_ENTER});
  // Output goes on from the cursor on help row 23. The first CR LF reaches row 24, the second
  // scrolls once, and the two after the message scroll twice more. So the message moves from row
  // 24 to 22, the help row from 23 to 20 and the status bar from 22 to 19.
  ScreenAtWait screen = run.final_screen();
  // Two CR LF pairs before the message and two after it scroll the page up
  // three rows from the help row.
  EXPECT_EQ(screen.row_trimmed(0), "row 3\xAE");
  EXPECT_EQ(screen.row_trimmed(18), "row 21\xAE");
  EXPECT_EQ(screen.attribute_at(19, 0), 0x5F) << "the status bar, scrolled up";
  EXPECT_EQ(screen.row_trimmed(20).substr(0, 14), " Command keys:");
  EXPECT_EQ(screen.row_trimmed(22), " Read error or zero length file \"FOL-GLY.DOC\"");
  EXPECT_EQ(screen.row_trimmed(24), "");
  EXPECT_EQ(run.dos.open_handles(), 0u);
  EXPECT_EQ(run.dos.return_code(), 0);
}

TEST(DocpagerDocuments, WithoutTheTwoBlocksItSaysNotEnoughMemoryAndEnds) {
  struct Case {
    const char* what;
    uint16_t free_paragraphs;
  };
  // A paragraph is 16 bytes, so 0x1000 of them make 64 KB. The two values lie one paragraph below
  // one and two such blocks, so the request fails on the first block in one case and on the second
  // in the other.
  for (Case c : {Case{"no block", 0x0FFF}, Case{"one block", 0x1FFF}}) {
    SCOPED_TRACE(c.what);
    DocpagerRun run;
    run.dos.free_paragraphs = c.free_paragraphs;
    run.dos.add_file("READ-ME.DOC", dos_text({"one"}));
    run.run({});
    EXPECT_TRUE(run.waits().empty());
    EXPECT_EQ(run.dos.console_output(), "\aNot enough memory \r\n\r\n");
    EXPECT_EQ(run.final_screen().row_trimmed(0), "Not enough memory");
    EXPECT_EQ(run.bios.beep_count(), 1u);
    // Memory is asked for before any document is opened, so the existing READ-ME.DOC leaves no
    // trace in the log. The exit code stays 0 on this path too.
    EXPECT_TRUE(run.dos.file_calls().empty());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.dos.return_code(), 0);
  }
}

TEST(DocpagerDocuments, TwoBlocksExactlyAreEnough) {
  DocpagerRun run;
  // 0x2000 paragraphs is one more than the failing case 0x1FFF, which fixes the limit exactly: the
  // program may not ask for anything beyond the two blocks.
  run.dos.free_paragraphs = 0x2000;
  run.dos.add_file("READ-ME.DOC", dos_text({"one"}));
  run.run({fake::KEY_ESC});
  ASSERT_EQ(run.waits().size(), 1u);
  expect_browse_screen(run.waits()[0], "READ-ME.DOC");
}

}  // namespace
