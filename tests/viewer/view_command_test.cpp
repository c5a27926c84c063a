// The V command on a real volume: the folioglyph host run headless on a key
// script, its screens read back from the trace. The volume is made by
// mkfs.fat and mtools, the POINTER file installed by folioprep.

#include "viewer/view_command.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/host_run.h"
#include "support/outside_tools.h"
#include "view_trace.h"

namespace folioglyph {
namespace {

using view_test::parse_trace;
using view_test::TracedScreen;

// Exit status of "folioprep check" that expect_volume_intact requires.
constexpr int POINTER_READY = 0;
// At 12 bytes a line this is 24,000 bytes, and more lines than the 660 the view buffer holds, so
// paging to the end has to shift the buffer.
constexpr unsigned BIG_LINES = 2000;
constexpr unsigned HUGE_LINES = 12000;
constexpr unsigned HEX_BYTES =
    2 * 20000 + 5;  // three blocks; 2501 hex lines, the last of 5 bytes  // 144,000 bytes: blocks
                    // beyond start-up's root read
// Eight levels of eight-letter names: "C:\AAAAAAAA\...\HHHHHHHH", 74 characters.
constexpr const char* DEEP_PATH =
    "AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG\\HHHHHHHH";

// Five digits keep each line at 12 bytes, CR LF included, for numbers up to 99999; the block and
// sector arithmetic for HUGE.TXT rests on that length.
std::string numbered_lines(unsigned count) {
  std::string text;
  char line[32];
  for (unsigned number = 1; number <= count; ++number) {
    std::snprintf(line, sizeof line, "LINE %05u\r\n", number);
    text += line;
  }
  return text;
}

// The screen form of a line from numbered_lines: its CR appears as the glyph AE and its LF takes
// no cell.
std::string numbered_row(unsigned number) {
  char line[32];
  std::snprintf(line, sizeof line, "LINE %05u\xAE", number);
  return line;
}

// at() throws on a screen with fewer than two rows, which fails the test instead of reading past
// the end.
bool is_main_menu(const TracedScreen& screen) {
  return screen.rows.at(1).find("Folioglyphometer") != std::string::npos;
}
bool is_view_menu(const TracedScreen& screen) {
  return screen.row_trimmed(0) ==
         " View a File or Directory in Hexadecimal Mode (File also Text Mode)";
}

// One volume for the whole suite, copied afresh for every run.
class ViewCommand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (const char* program : {"folioglyph", "folioprep"}) {
      ASSERT_TRUE(std::filesystem::exists(host::program_path(program)))
          << "these tests run the built " << program << ": build its target first";
    }
    volume_dir_ = std::make_unique<outside::TempDir>();
    const outside::TempDir& dir = *volume_dir_;
    image_ = dir.file("view.img");
    // first_data_sector relies on this 1.44 MB FAT12 layout; another size or FAT type would move
    // the root directory and the data.
    ASSERT_TRUE(outside::mkfs_fat(image_, 1440, {"-F", "12"}).ok());
    ASSERT_TRUE(outside::mmd(image_, "\\SUB").ok());
    auto add = [&](const std::string& dos_path, const std::string& bytes) {
      // The same host file is overwritten for each add, since mcopy has taken its bytes into the
      // image by the time add returns.
      const std::string host_file = dir.file("content");
      ASSERT_TRUE(outside::write_file_bytes(host_file, bytes));
      ASSERT_TRUE(outside::mcopy_in(image_, host_file, dos_path).ok()) << dos_path;
    };
    add("\\SUB\\HELLO.TXT", "hello\r\nworld\r\n");
    add("\\SUB\\EMPTY.TXT", "");
    // The explicit length 7 keeps the NUL and what follows it. With the ten digits the file has 17
    // bytes: one full hex line and a second holding only 39.
    add("\\SUB\\SHORT.BIN", std::string("A\tB\rC\0\xff", 7) + "0123456789");
    add("\\BIG.TXT", numbered_lines(BIG_LINES));
    add("\\HUGE.TXT", numbered_lines(HUGE_LINES));
    std::string counting(HEX_BYTES, '\0');
    // Each group of 16 bytes holds the low byte of its own line index, so a hex row can be checked
    // against its address: index 2486 is 9B6 in hexadecimal, at address 9B60, filled with B6.
    for (size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<char>(i / 16);
    add("\\HEX.BIN", counting);
    std::string deep;
    // Steps over eight letters and a backslash, creating each parent before its child: first
    // AAAAAAAA, then AAAAAAAA\BBBBBBBB, down to the eighth level.
    for (size_t at = 0; at <= std::string(DEEP_PATH).size(); at += 9) {
      deep = std::string(DEEP_PATH).substr(0, at + 8);
      ASSERT_TRUE(outside::mmd(image_, "\\" + deep).ok()) << deep;
    }
    outside::CommandResult pointer = host::run_plain("folioprep", {"pointer", image_});
    ASSERT_TRUE(pointer.ok()) << pointer.output();
  }
  static void TearDownTestSuite() { volume_dir_.reset(); }

  // Runs folioglyph on a fresh copy of the volume; the run ends with a
  // power cut at the key wait after the last key.
  std::vector<TracedScreen> run(const std::string& keys,
                                const std::vector<std::string>& options = {}) {
    // Whatever the program writes goes to this copy, so no run sees the changes of an earlier one.
    // A second run in the same test overwrites it.
    run_image_ = dir_.file("run.img");
    std::vector<uint8_t> bytes = outside::read_file_bytes(image_);
    EXPECT_TRUE(outside::write_file_bytes(run_image_, bytes));
    std::vector<std::string> arguments = options;
    arguments.push_back(run_image_);
    host::Run run = host::run_program("folioglyph", arguments, keys, dir_);
    // Status 3 is how the host ends when the key script runs out, so it is the expected end of
    // every run here.
    EXPECT_EQ(run.exit_status, 3) << run.stderr_text;
    std::vector<TracedScreen> screens = parse_trace(run.trace_lines);
    EXPECT_FALSE(screens.empty());
    EXPECT_TRUE(!screens.empty() && screens.back().end);
    // What remains is one screen per key wait: the first is the one before any key, and a script
    // of n keys gives n + 1. Tests index and count back from the end on that basis.
    if (!screens.empty()) screens.pop_back();  // the closing object repeats the last wait
    return screens;
  }

  // The volume after the run is as clean as before, with POINTER undiverted.
  void expect_volume_intact() {
    // Looks at the image of the latest run, so run has to come first.
    outside::CommandResult fsck = outside::fsck_fat_clean(run_image_);
    EXPECT_TRUE(fsck.ok()) << fsck.output();
    EXPECT_EQ(host::run_plain("folioprep", {"check", run_image_}).exit_status, POINTER_READY);
  }

  // Shared by the suite, while dir_ and run_image_ below belong to one test, because GoogleTest
  // builds a new fixture object for each.
  static std::unique_ptr<outside::TempDir> volume_dir_;
  static std::string image_;
  outside::TempDir dir_;
  std::string run_image_;
};

std::unique_ptr<outside::TempDir> ViewCommand::volume_dir_;
std::string ViewCommand::image_;

TEST_F(ViewCommand, MenuSaysWhetherFilteredTextIsAdded) {
  struct MenuCase {
    const char* keys;
    const char* note;
  };
  // T on the main menu switches the filtered text off and a second T switches it on again; V alone
  // shows that it starts on.
  for (MenuCase test :
       {MenuCase{"V", "Note: Filtered Ascii will be added in Hexadecimal Mode"},
        MenuCase{"TV", "Note: Filtered Ascii will NOT be added in Hexadecimal Mode"},
        MenuCase{"TTV", "Note: Filtered Ascii will be added in Hexadecimal Mode"}}) {
    SCOPED_TRACE(test.keys);
    std::vector<TracedScreen> waits = run(test.keys);
    const TracedScreen& menu = waits.back();
    ASSERT_TRUE(is_view_menu(menu)) << menu.text();
    EXPECT_EQ(menu.row_trimmed(2),
              "Note: \"Long line\" text will be wrapped (NOT word wrapped) at the 80th column");
    EXPECT_EQ(menu.row_trimmed(4), test.note);
    EXPECT_EQ(menu.row_trimmed(6), " 1. View a directory in hexadecimal mode");
    EXPECT_EQ(menu.row_trimmed(8), " 2. View a file in hexadecimal mode");
    EXPECT_EQ(menu.row_trimmed(10), " 3. View a file in text mode");
    EXPECT_EQ(menu.row_trimmed(12), " Esc  Aborts to main menu");
    EXPECT_TRUE(menu.cursor_hidden);
  }
}

TEST_F(ViewCommand, MenuColours) {
  // Copied, because the vector that run returns is gone after this statement and a reference into
  // it would dangle.
  const TracedScreen menu = run("V").back();
  // The title has 67 characters and its colour runs one cell further, so column 68 is the first
  // with the normal attribute.
  EXPECT_EQ(menu.attributes[0].substr(0, 68), std::string(68, '\x20'));
  EXPECT_EQ(menu.attribute_at(0, 68), 0x07);
  EXPECT_EQ(menu.attributes[2].substr(0, 76), std::string(76, '\x0D'));
  EXPECT_EQ(menu.attribute_at(4, 0), 0x07);
  // " 1. " bright, "View a" cyan, " directory" yellow, the rest cyan.
  EXPECT_EQ(menu.attributes[6].substr(0, 40), std::string(4, '\x0F') + std::string(6, '\x03') +
                                                  std::string(10, '\x0E') +
                                                  std::string(20, '\x03'));
  // Columns 10 to 14 are " file", the word that sets this choice apart, as " directory" is in the
  // first.
  EXPECT_EQ(menu.attributes[8].substr(10, 5), std::string(5, '\x0A'));
  EXPECT_EQ(menu.attributes[12].substr(0, 25), std::string(5, '\x0F') + std::string(20, '\x03'));
}

TEST_F(ViewCommand, MenuIgnoresOtherKeysAndEscGoesToTheMainMenu) {
  std::vector<TracedScreen> waits = run("V4a{Enter}{F1}{KP1}{Down}{Esc}");
  // Eight keys give nine waits: 0 is the main menu, 1 the view menu after V, 2 to 7 follow the
  // ignored keys and 8 follows Esc.
  ASSERT_EQ(waits.size(), 9u);
  for (size_t i = 2; i <= 7; ++i) {
    EXPECT_TRUE(is_view_menu(waits[i])) << "wait " << i;
    // An unchanged count of cell writes shows that the key did not even cause the same menu to be
    // drawn again.
    EXPECT_EQ(waits[i].cell_writes, waits[1].cell_writes) << "wait " << i;
  }
  EXPECT_TRUE(is_main_menu(waits[8])) << waits[8].text();
}

struct ChoiceCase {
  const char* name;
  const char* keys;
  const char* title;  // at the first prompt, before the path or the name is typed
  std::vector<std::pair<unsigned, std::string>> rows;
  const char* lines_text;
  unsigned mark_column;  // where row 0 shows its CR mark; 0 for none
  // Whether row 22 carries the column header, as in the hexadecimal views; in text mode that row
  // is blank.
  bool header;
};

TEST_F(ViewCommand, EachChoiceShowsItsView) {
  const std::string bar_header =
      "          00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F    0123456789012345";
  // A hex row has a 10-column address, then 16 bytes of three columns each. With filtered text,
  // its 16 characters fill columns 61 to 76 and the CR mark is at 77; without it the mark follows
  // the last byte position at 57. Short rows are padded, so their mark stays in the same column.
  // In the directory case HELLO.TXT is the third 32-byte entry, after "." and "..", hence address
  // 40 and row 4. The text view of SHORT.BIN has two rows but counts one line, since only the
  // first ends in CR.
  const std::vector<ChoiceCase> cases = {
      {"1: a directory in hexadecimal",
       "V1sub{Enter}",
       nullptr,
       {{0, "00000000: 2E 20 20 20 20 20 20 20 20 20 20 10 "},
        {4, "00000040: 48 45 4C 4C 4F 20 20 20 54 58 54 20 "},
        {23, "Viewing Directory: C:\\SUB"}},
       "LINES 22",
       77,
       true},
      {"2: a file in hexadecimal",
       "V2sub\\hello.txt{Enter}",
       " View a File in Hexadecimal Mode",
       {{0, "00000000: 68 65 6C 6C 6F 0D 0A 77 6F 72 6C 64 0D 0A" + std::string(10, ' ') +
                "hello  world    \xAE"},
        {1, ""},
        {23, "FileName: \"SUB\\HELLO.TXT\""}},
       "LINES 1",
       77,
       true},
      {"2 with filtered text off",
       "TV2sub\\short.bin{Enter}",
       " View a File in Hexadecimal Mode",
       {{0, "00000000: 41 09 42 0D 43 00 FF 30 31 32 33 34 35 36 37 38\xAE"},
        {1, "00000010: 39" + std::string(45, ' ') + "\xAE"}},
       "LINES 2",
       57,
       true},
      {"3: a file as text",
       "V3sub\\hello.txt{Enter}",
       " View a File in Text Mode",
       {{0, "hello\xAE"}, {1, "world\xAE"}, {2, ""}, {23, "FileName: \"SUB\\HELLO.TXT\""}},
       "LINES 2",
       5,
       false},
      {"3: control bytes as glyphs",
       "V3sub\\short.bin{Enter}",
       " View a File in Text Mode",
       {{0, "A\tB\xAE"}, {1, std::string("C\0\xff", 3) + "0123456789"}},
       "LINES 1",
       3,
       false},
      {"3: an empty file",
       "V3sub\\empty.txt{Enter}",
       nullptr,
       {{0, ""}, {21, ""}},
       "LINES 0",
       0,
       false},
      {"2: an empty file",
       "V2sub\\empty.txt{Enter}",
       nullptr,
       {{0, ""}, {21, ""}},
       "LINES 0",
       0,
       true},
  };
  for (const ChoiceCase& test : cases) {
    SCOPED_TRACE(test.name);
    std::vector<TracedScreen> waits = run(test.keys);
    const TracedScreen& pager = waits.back();
    if (test.title != nullptr) {
      bool titled = false;
      // The prompt has gone by the time the pager shows, so its title is searched for in all the
      // waits, together with its attribute.
      for (const TracedScreen& screen : waits) {
        titled |= screen.row_trimmed(0) == test.title && screen.attribute_at(0, 1) == 0x2F;
      }
      EXPECT_TRUE(titled) << test.title;
    }
    // A text that ends in a blank is a row's beginning only.
    for (const auto& [row, text] : test.rows) {
      std::string shown = pager.row_trimmed(row);
      // row_trimmed would drop the closing blank of such a text, so the untrimmed row is cut to
      // its length instead.
      if (!text.empty() && text.back() == ' ') shown = pager.rows[row].substr(0, text.size());
      EXPECT_EQ(shown, text) << "row " << row << "\n" << pager.text();
    }
    EXPECT_EQ(pager.lines_text(), test.lines_text);
    if (test.mark_column != 0) {
      EXPECT_EQ(pager.char_at(0, test.mark_column), 0xAE);
      EXPECT_EQ(pager.attribute_at(0, test.mark_column), 0x19);
    }
    EXPECT_EQ(pager.attribute_at(0, 0), 0x13);
    if (test.header) {
      EXPECT_EQ(pager.row_trimmed(22), bar_header);
      EXPECT_EQ(pager.attribute_at(22, 0), 0x4F);
    } else {
      EXPECT_EQ(pager.rows[22], std::string(80, ' '));
    }
    // The last cell of row 22 has this attribute in both modes, even where the row is blank.
    EXPECT_EQ(pager.attribute_at(22, 79), 0x40);
    EXPECT_TRUE(pager.cursor_hidden);
  }
}

TEST_F(ViewCommand, DirectoryViewLeavesTheVolumeAsItWas) {
  // Esc leaves a view for the view menu, so the second view needs only "1" and no V. The script
  // covers a subdirectory and the root, then ends on the menu, where the volume is checked.
  std::vector<TracedScreen> waits = run("V1sub{Enter}{End}{Esc}1\\{Enter}{Esc}");
  ASSERT_TRUE(is_view_menu(waits.back())) << waits.back().text();
  expect_volume_intact();
}

TEST_F(ViewCommand, RootDirectoryViewShowsItsEntries) {
  std::vector<TracedScreen> waits = run("V1\\{Enter}");
  const TracedScreen& pager = waits.back();
  EXPECT_EQ(pager.row_trimmed(23), "Viewing Directory: C:\\");
  bool pointer_found = false;
  // Rows 0 to 21 hold the view's lines; row 22 is the column header and row 23 names the
  // directory.
  for (unsigned row = 0; row < 22; ++row) {
    pointer_found |= pager.rows[row].find("POINTER") != std::string::npos;
  }
  EXPECT_TRUE(pointer_found) << pager.text();
}

TEST_F(ViewCommand, LongDirectoryPathIsCutShowingItsEnd) {
  const std::string path = std::string("C:\\") + DEEP_PATH;
  std::vector<TracedScreen> waits = run(std::string("V1") + DEEP_PATH + "{Enter}{PgDn}");
  // The last two waits are the first page and the one after PgDn, so the cut must hold when the
  // pager moves on.
  for (size_t i = waits.size() - 2; i < waits.size(); ++i) {
    // The label's 19 characters, three dots and the path's last 58 fill the row's 80 columns
    // exactly; the whole path has 74.
    EXPECT_EQ(waits[i].row_trimmed(23), "Viewing Directory: ..." + path.substr(path.size() - 58));
    EXPECT_EQ(waits[i].lines_text().substr(0, 6), "LINES ");
  }
}

TEST_F(ViewCommand, EscInThePagerBringsTheMenuBackAndTheNextViewStartsOver) {
  std::vector<TracedScreen> waits =
      run("S00001230{Enter}V2sub\\short.bin{Enter}{PgUp}{Esc}2sub\\short.bin{Enter}");
  // Both views, three pager screens in all, start at the starting address.
  unsigned pager_screens = 0;
  // The three are the first page, the one after PgUp, which has nowhere to go from the first line,
  // and the reopened file. A second view that carried on from the first one's addresses would not
  // begin at 00001230.
  for (const TracedScreen& screen : waits) {
    if (screen.row_trimmed(23) != "FileName: \"SUB\\SHORT.BIN\"") continue;
    ++pager_screens;
    EXPECT_EQ(screen.row_trimmed(0).substr(0, 12), "00001230: 41");
    EXPECT_EQ(screen.row_trimmed(1).substr(0, 12), "00001240: 39");
  }
  EXPECT_EQ(pager_screens, 3u);
  size_t menu_waits = 0;
  for (const TracedScreen& screen : waits) menu_waits += is_view_menu(screen);
  // Once after V and once after Esc. The file name prompt has a title of its own and does not
  // count.
  EXPECT_EQ(menu_waits, 2u);
}

// The first sector of the file's data on a 1.44 MB FAT12 volume (one sector
// a cluster, data from sector 33), from its root entry.
unsigned first_data_sector(const std::string& image, const std::string& name11) {
  std::vector<uint8_t> bytes = outside::read_file_bytes(image);
  // The root directory is sectors 19 to 32, after the boot sector and two FATs of nine sectors;
  // each entry has 32 bytes and begins with the name, blank-padded to 8 + 3 characters without a
  // dot.
  for (size_t at = 19 * 512; at < 33 * 512; at += 32) {
    if (std::string(bytes.begin() + at, bytes.begin() + at + 11) == name11) {
      // Bytes 26 and 27 hold the first cluster, low byte first. Clusters are numbered from 2, so
      // cluster 2 is sector 33.
      return 33 + (bytes[at + 26] | (bytes[at + 27] << 8)) - 2;
    }
  }
  // No entry has that name; the caller checks for 0 before using the sector.
  return 0;
}

struct FailureCase {
  const char* name;
  std::string keys;     // up to the failure; a key for "PRESS ANY KEY" follows when needed
  const char* message;  // on the screen of the key wait that shows it; nullptr for none
  std::vector<std::string> options;
};

TEST_F(ViewCommand, EveryFailureGoesToTheMainMenu) {
  // HUGE.TXT lies in one run of clusters: its fourth block of 20000 bytes
  // begins in its 118th sector, past the sectors that start-up reads.
  unsigned huge_sector = first_data_sector(image_, "HUGE    TXT");
  ASSERT_NE(huge_sector, 0u);
  // The fourth block begins at byte 60000, in the sector at offset 117. The failing sector, at
  // offset 118, covers bytes 60416 to 60927 and so lies wholly inside that block: the first page
  // appears and End meets the error.
  const std::vector<FailureCase> cases = {
      {"file not found", "V3nofile.txt{Enter}", "ERROR, file NOT found ", {}},
      {"a directory named as a file", "V2sub{Enter}", "ERROR, file NOT found ", {}},
      {"Esc at the file name", "V3ab{Esc}", nullptr, {}},
      {"Enter on an empty file name", "V2{Enter}", nullptr, {}},
      {"Esc at the target path", "V1{Esc}", nullptr, {}},
      {"unknown directory", "V1nodir{Enter}", "", {}},
      {"read error while paging",
       "V3huge.txt{Enter}{End}",
       "ERROR Reading file (aborted) ",
       {"--read-error", std::to_string(huge_sector + 118)}},
  };
  for (const FailureCase& test : cases) {
    SCOPED_TRACE(test.name);
    // The added blank answers "PRESS ANY KEY", which makes the failure the last wait but one and
    // the main menu the last. Cases without a message go to the main menu directly and need no
    // extra key.
    std::string keys = test.keys + (test.message != nullptr ? " " : "");
    std::vector<TracedScreen> waits = run(keys, test.options);
    ASSERT_GE(waits.size(), 2u);
    EXPECT_TRUE(is_main_menu(waits.back())) << waits.back().text();
    if (test.message != nullptr) {
      const TracedScreen& failure = waits[waits.size() - 2];
      EXPECT_NE(failure.text().find("PRESS ANY KEY"), std::string::npos) << failure.text();
      EXPECT_NE(failure.text().find(test.message), std::string::npos) << failure.text();
      EXPECT_GE(failure.beeps, 1u);
    }
  }
}

TEST_F(ViewCommand, LongFilePagesToItsEndAndBackOnlyAsFarAsTheBuffer) {
  // 2000 lines: the last page starts at line 1981 (22 x 90 + 1).
  struct EndCase {
    const char* name;
    std::string keys;
  };
  std::string page_downs;
  for (int i = 0; i < 91; ++i) page_downs += "{PgDn}";
  for (const EndCase& test : {EndCase{"End", "{End}"}, EndCase{"PgDn", page_downs}}) {
    SCOPED_TRACE(test.name);
    std::string pages_back;
    // More than enough: the 440 lines back to 1541 are 20 pages, and the other 20 keys must stay
    // at the oldest line kept.
    for (int i = 0; i < 40; ++i) pages_back += "{PgUp}";
    std::vector<TracedScreen> waits = run("V3big.txt{Enter}" + test.keys + pages_back);
    // Forty PgUp waits follow, so this is the last screen before the first of them.
    const TracedScreen& end = waits.at(waits.size() - 41);
    EXPECT_EQ(end.row_trimmed(0), numbered_row(1981));
    EXPECT_EQ(end.row_trimmed(19), numbered_row(2000));
    EXPECT_EQ(end.row_trimmed(20), "");
    // 1981 + 21: past the first page the number is that of row 21, even where the file ends at row
    // 19.
    EXPECT_EQ(end.lines_text(), "LINES 2,002");
    // Seven shifts have dropped the first 7 x 220 lines.
    const TracedScreen& back = waits.back();
    EXPECT_EQ(back.row_trimmed(0), numbered_row(1541));
    EXPECT_EQ(back.lines_text(), "LINES 1,562");
  }
}

TEST_F(ViewCommand, LongHexViewPagesToItsEndAndBack) {
  // 2501 lines: the last page starts at line 2487 (22 x 113 + 1), address 9B60.
  std::string page_ups;
  for (int i = 0; i < 40; ++i) page_ups += "{PgUp}";
  // The starting address 10000000 is added to each file offset, so 9B60 appears as 10009B60.
  std::vector<TracedScreen> waits = run("S10000000{Enter}V2hex.bin{Enter}{End}" + page_ups);
  const TracedScreen& end = waits.at(waits.size() - 41);
  EXPECT_EQ(end.rows[0].substr(0, 58),
            "10009B60: B6 B6 B6 B6 B6 B6 B6 B6 B6 B6 B6 B6 B6 B6 B6 B6 ");
  EXPECT_EQ(end.rows[14].substr(0, 26), "10009C40: C4 C4 C4 C4 C4  ");
  EXPECT_EQ(end.char_at(14, 77), 0xAE);
  EXPECT_EQ(end.row_trimmed(15), "");
  EXPECT_EQ(end.lines_text(), "LINES 2,508");
  // (2501 - 660) / 220 rounded up: nine shifts, the oldest line kept is 1981.
  const TracedScreen& back = waits.back();
  EXPECT_EQ(back.rows[0].substr(0, 13), "10007BC0: BC ");
  EXPECT_EQ(back.lines_text(), "LINES 2,002");
}

}  // namespace
}  // namespace folioglyph
