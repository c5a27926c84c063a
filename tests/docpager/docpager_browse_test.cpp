// The browse screen of docpager: the window, its line-end marks and colours,
// the status rows, and what each key does to the window.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "docpager_run.h"

namespace {

using docpager_test::DocpagerRun;
using docpager_test::dos_text;
using docpager_test::ScreenAtWait;
using platform::KeyWord;

// Lines "L0000", "L0001", ... each padded with dots to width characters.
std::vector<std::string> numbered_lines(int count, size_t width = 5) {
  // The resize pads and also cuts: width 5 leaves the label as it is and width 78 adds 73 dots,
  // while a width below 5 would cut into the number that label_at compares.
  std::vector<std::string> lines;
  for (int line = 0; line < count; ++line) {
    char label[8];
    std::snprintf(label, sizeof label, "L%04d", line);
    std::string text = label;
    text.resize(width, '.');
    lines.push_back(text);
  }
  return lines;
}

// The label at the start of a window row, or "" for a blank row.
std::string label_at(const ScreenAtWait& screen, unsigned row) {
  // A line's CR mark follows its text, so a row reading L0007 and the mark gives just L0007. A
  // shorter row gives what it has, since substr from position 0 accepts an empty string.
  return screen.row_trimmed(row).substr(0, 5);
}

std::vector<KeyWord> repeated(KeyWord key, int count) {
  return std::vector<KeyWord>(count, key);
}

std::vector<KeyWord> joined(std::initializer_list<std::vector<KeyWord>> parts) {
  std::vector<KeyWord> keys;
  for (const std::vector<KeyWord>& part : parts) keys.insert(keys.end(), part.begin(), part.end());
  return keys;
}

// One document in READ-ME.DOC, browsed with the keys, then Esc.
DocpagerRun* browse(DocpagerRun& run, const std::string& document, std::vector<KeyWord> keys) {
  // The first key wait comes before any key is taken, so waits()[n] is the screen after n keys,
  // and a run has one wait more than the keys passed in. The added Esc ends the run at the last
  // wait; without it the program would ask for a key that was never queued.
  run.dos.add_file("READ-ME.DOC", document);
  keys.push_back(fake::KEY_ESC);
  run.run(keys);
  return &run;
}

// Row 2 puts a tab, 0x01 and 0x1A in the text: the tab takes a single cell, and 0x1A, the DOS
// end-of-file character, does not end the document, because the CR after it still gets its mark.
TEST(DocpagerBrowse, CrShowsAsMarkerAndBareLineFeedShowsNothing) {
  DocpagerRun run;
  browse(run, "abc\r\ndef\nt\t\x01\x1A\r\n", {});
  const ScreenAtWait& screen = run.waits()[0];
  EXPECT_EQ(screen.rows[0].substr(0, 5), "abc\xAE ");
  EXPECT_EQ(screen.attributes[0].substr(0, 5), "\x1B\x1B\x1B\x1F\x1B");
  EXPECT_EQ(screen.rows[1].substr(0, 4), "def ");
  EXPECT_EQ(screen.attributes[1].substr(0, 4), "\x1B\x1B\x1B\x1B");
  EXPECT_EQ(screen.rows[2].substr(0, 5), "t\t\x01\x1A\xAE") << "control bytes show as glyphs";
  // This ties colour to mark in both directions over the whole window, blank cells included. It
  // can go by the character alone because the document has no 0xAE byte of its own.
  for (unsigned row = 0; row < 22; ++row) {
    for (unsigned column = 0; column < 80; ++column) {
      bool mark = screen.char_at(row, column) == 0xAE;
      ASSERT_EQ(screen.attribute_at(row, column), mark ? 0x1F : 0x1B)
          << "row " << row << " column " << column;
    }
  }
}

TEST(DocpagerBrowse, StatusAndHelpRowsStandBelowTheWindow) {
  DocpagerRun run;
  run.dos.add_file("OTH-PGMS.DOC", dos_text({"x"}));
  // Three typed keys answer the not-found prompts of the three documents that come before
  // OTH-PGMS.DOC. So waits 0 to 2 are prompts, wait 3 is the first browse screen and wait 4 the
  // one after Down, which must leave the rows below the window as they were.
  run.run({fake::typed_key('x'), fake::typed_key('x'), fake::typed_key('x'), fake::KEY_DOWN,
           fake::KEY_ESC});
  ASSERT_EQ(run.waits().size(), 5u);
  for (size_t wait : {3u, 4u}) {
    SCOPED_TRACE(wait == 3 ? "on entry" : "after a redraw");
    const ScreenAtWait& screen = run.waits()[wait];
    EXPECT_EQ(screen.row_trimmed(22), std::string(24, ' ') + " Current file, \"OTH-PGMS.DOC\"");
    EXPECT_EQ(screen.attributes[22], std::string(80, '\x5F'));
    EXPECT_EQ(screen.rows[23],
              " Command keys: Up, Dn, PgUp, PgDn, Enter = next \"*.DOC\" file (if), Esc = exit   ");
    EXPECT_EQ(screen.attributes[23], std::string(80, '\x07'));
    EXPECT_EQ(screen.row_trimmed(24), "");
    EXPECT_EQ(screen.cursor.row, 23);
    // The help text is 77 characters long with 3 blanks of padding, so the cursor rests in the
    // column right after "exit".
    EXPECT_EQ(screen.cursor.column, 77);
  }
}

TEST(DocpagerBrowse, UpAndPageUpStopAtTheTop) {
  DocpagerRun run;
  browse(run, dos_text(numbered_lines(50)),
         {fake::KEY_UP, fake::KEY_PAGE_UP, fake::KEY_DOWN, fake::KEY_DOWN, fake::KEY_PAGE_UP,
          fake::KEY_DOWN, fake::KEY_UP, fake::KEY_UP});
  // The second Page Up starts from top row 2, less than a window's 22 rows from the start, and
  // must land on row 0 instead of going below it. The Down after it shows that no hidden debt was
  // kept: one press gives row 1 at once.
  const char* expected_top[] = {"L0000", "L0000", "L0000", "L0001", "L0002",
                                "L0000", "L0001", "L0000", "L0000"};
  ASSERT_EQ(run.waits().size(), 9u);
  for (size_t wait = 0; wait < 9; ++wait) {
    EXPECT_EQ(label_at(run.waits()[wait], 0), expected_top[wait]) << "key wait " << wait + 1;
  }
  EXPECT_EQ(run.exit_code, 0);
}

TEST(DocpagerBrowse, PageDownStopsAtLineFeedsPlusThree) {
  // 30 lines: the top row may reach row 33, which is blank.
  DocpagerRun run;
  browse(run, dos_text(numbered_lines(30)),
         joined({{fake::KEY_PAGE_DOWN, fake::KEY_PAGE_DOWN, fake::KEY_PAGE_DOWN},
                 repeated(fake::KEY_UP, 3),
                 {fake::KEY_UP}}));
  // The top row runs 0, 22, 33, 33, 32, 31, 30, 29 over the eight waits: the second Page Down
  // would reach 44 and is held at 30 line feeds + 3. A blank window looks the same at any top row
  // past the text, so the way back up is what proves the limit: from 34, four rows up would still
  // show a blank row.
  const std::vector<ScreenAtWait>& waits = run.waits();
  ASSERT_EQ(waits.size(), 8u);
  EXPECT_EQ(label_at(waits[1], 0), "L0022");
  EXPECT_EQ(label_at(waits[1], 7), "L0029");
  EXPECT_EQ(label_at(waits[1], 8), "");
  for (size_t wait : {2u, 3u, 6u}) {
    for (unsigned row = 0; row < 22; ++row) {
      EXPECT_EQ(waits[wait].row_trimmed(row), "") << "wait " << wait << " row " << row;
    }
  }
  EXPECT_EQ(label_at(waits[6], 0), "") << "top row 30 after three rows up";
  EXPECT_EQ(label_at(waits[7], 0), "L0029") << "top row 29 after four rows up";
}

TEST(DocpagerBrowse, DocumentWithoutLineFeedsMovesAtMostThreeRows) {
  // With no line feed the text wraps every 80 characters, and the limit is 0 + 3. Top row 3
  // therefore starts at character 3 * 80 = 240. The alphabet shifts by two letters from one row to
  // the next (80 = 3 * 26 + 2), so a window that is one row off fails the comparison.
  std::string text;
  for (int index = 0; index < 3000; ++index) text.push_back(static_cast<char>('a' + index % 26));
  DocpagerRun run;
  browse(run, text, joined({repeated(fake::KEY_DOWN, 5), {fake::KEY_PAGE_DOWN}}));
  const std::vector<ScreenAtWait>& waits = run.waits();
  ASSERT_EQ(waits.size(), 7u);
  EXPECT_EQ(waits[0].rows[0], text.substr(0, 80));
  EXPECT_EQ(waits[3].rows[0], text.substr(240, 80));
  for (size_t wait = 3; wait < 7; ++wait) {
    EXPECT_EQ(waits[wait].rows[0], text.substr(240, 80)) << "wait " << wait;
    EXPECT_EQ(waits[wait].rows[21], text.substr(240 + 21 * 80, 80)) << "wait " << wait;
  }
}

TEST(DocpagerBrowse, DocumentOverTheReadLimitShowsOnlyItsFirst65530Bytes) {
  // Lines of 78 characters and CR LF: 80 bytes each, so the first 65530
  // bytes hold lines 0-818 whole and 10 bytes of line 819.
  DocpagerRun run;
  // 900 lines of 80 bytes make 72000 bytes, well over the limit, so the cut falls inside the
  // document and not at its end.
  std::string document = dos_text(numbered_lines(900, 78));
  ASSERT_GT(document.size(), 65530u);
  browse(run, document, joined({repeated(fake::KEY_PAGE_DOWN, 38), repeated(fake::KEY_UP, 3)}));
  EXPECT_EQ(run.dos.file_calls()[1], "read READ-ME.DOC 65530");
  const std::vector<ScreenAtWait>& waits = run.waits();
  ASSERT_EQ(waits.size(), 42u);
  const ScreenAtWait& row_814_on_top = waits[37];
  EXPECT_EQ(label_at(row_814_on_top, 0), "L0814");
  EXPECT_EQ(row_814_on_top.char_at(4, 78), 0xAE);
  EXPECT_EQ(row_814_on_top.row_trimmed(5), "L0819.....") << "cut at byte 65530";
  for (unsigned row = 6; row < 22; ++row) {
    EXPECT_EQ(row_814_on_top.row_trimmed(row), "") << "row " << row;
  }
  // 819 line feeds were read: the top row stops at 822.
  for (unsigned row = 0; row < 22; ++row) EXPECT_EQ(waits[38].row_trimmed(row), "");
  EXPECT_EQ(waits[41].row_trimmed(0), "L0819.....");
}

TEST(DocpagerBrowse, KeysOutsideTheSixChangeNothing) {
  struct Case {
    const char* name;
    KeyWord key;
  };
  // Several cases share one half of a key word with a key that does act: Ctrl+M and Alt+13 carry
  // the CR character without Enter's scan code, and the last but one carries the scan code of Esc
  // without its character.
  const Case cases[] = {
      {"letter a", fake::typed_key('a')},
      {"letter Q", fake::typed_key('Q')},
      {"blank", fake::typed_key(' ')},
      {"F1", fake::function_key(1)},
      {"F10", fake::function_key(10)},
      {"End", fake::KEY_END},
      {"Home", fake::KEY_HOME},
      {"Left", fake::KEY_LEFT},
      {"Right", fake::KEY_RIGHT},
      {"Insert", fake::KEY_INSERT},
      {"Delete", fake::KEY_DELETE},
      {"Tab", fake::KEY_TAB},
      {"Backspace", fake::KEY_BACKSPACE},
      {"Ctrl+M (CR, not the Enter key)", fake::ctrl_key('M')},
      {"Alt+13 (CR without a scan code)", fake::alt_keypad(0x0D)},
      {"scan code of Esc without its character", KeyWord{0x00, 0x01}},
      {"keypad 5", fake::keypad_digit(5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocpagerRun run;
    // Down first moves the window to top row 1, so that a key wrongly taken for a movement in
    // either direction would show. The unknown key is sent twice, and the unchanged cell_writes
    // rules out a redraw that happens to paint the same picture.
    browse(run, dos_text(numbered_lines(50)), {fake::KEY_DOWN, c.key, c.key});
    const std::vector<ScreenAtWait>& waits = run.waits();
    ASSERT_EQ(waits.size(), 4u);
    for (size_t wait : {2u, 3u}) {
      EXPECT_EQ(waits[wait].rows, waits[1].rows);
      EXPECT_EQ(waits[wait].attributes, waits[1].attributes);
      EXPECT_EQ(waits[wait].cell_writes, waits[1].cell_writes) << "no redraw";
      EXPECT_EQ(waits[wait].cursor.row, waits[1].cursor.row);
      EXPECT_EQ(waits[wait].cursor.column, waits[1].cursor.column);
    }
  }
}

TEST(DocpagerBrowse, MovementKeysAreKnownByScanCodeAlone) {
  struct Case {
    const char* name;
    KeyWord key;
    const char* top_after;  // from a window whose top row is 22
  };
  // Starting at top row 22 gives each of the four movements a different result: 44, 0, 23 and 21.
  // The limit for 100 lines is 103, so neither end of the document interferes.
  const Case cases[] = {
      {"PgDn", fake::KEY_PAGE_DOWN, "L0044"}, {"keypad 3", fake::keypad_digit(3), "L0044"},
      {"PgUp", fake::KEY_PAGE_UP, "L0000"},   {"keypad 9", fake::keypad_digit(9), "L0000"},
      {"Down", fake::KEY_DOWN, "L0023"},      {"keypad 2", fake::keypad_digit(2), "L0023"},
      {"Up", fake::KEY_UP, "L0021"},          {"keypad 8", fake::keypad_digit(8), "L0021"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocpagerRun run;
    browse(run, dos_text(numbered_lines(100)), {fake::KEY_PAGE_DOWN, c.key});
    ASSERT_EQ(run.waits().size(), 3u);
    EXPECT_EQ(label_at(run.waits()[1], 0), "L0022");
    EXPECT_EQ(label_at(run.waits()[2], 0), c.top_after);
  }
}

TEST(DocpagerBrowse, EscIsKnownByItsCharacterAndEnterByItsScanCode) {
  struct Case {
    const char* name;
    KeyWord key;
    bool leaves;  // else goes on to the next document
  };
  const Case cases[] = {
      {"Esc", fake::KEY_ESC, true},
      {"Alt+27", fake::alt_keypad(0x1B), true},
      {"Enter", fake::KEY_ENTER, false},
      {"Ctrl+Enter", KeyWord{0x0A, 0x1C}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocpagerRun run;
    run.dos.add_file("READ-ME.DOC", dos_text({"first"}));
    run.dos.add_file("FOL-GLY.DOC", dos_text({"second"}));
    // The Esc queued after the tested key tells the two outcomes apart. If the tested key leaves,
    // there is one wait and that Esc stays in the queue; if it goes on to FOL-GLY.DOC, there are
    // two waits and the Esc is used up there.
    run.run({c.key, fake::KEY_ESC});
    ASSERT_EQ(run.waits().size(), c.leaves ? 1u : 2u);
    if (!c.leaves) {
      EXPECT_EQ(run.waits()[1].row_trimmed(0), "second\xAE");
    }
    EXPECT_EQ(run.bios.keys_left(), c.leaves ? 1u : 0u);
    EXPECT_EQ(run.dos.return_code(), 0);
  }
}

}  // namespace
