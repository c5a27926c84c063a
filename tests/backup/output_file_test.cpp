/*
 * Drives the output file of the D and C commands against a fake machine: name prompt, name
 * cleaning, refusal of root locations, creation, staged bytes, flushes and closing. Keys are
 * queued in the fake BIOS before the call that reads them, since nothing can be typed while it
 * runs. Results are then read from the fake screen, the fake DOS's files and handle count, and the
 * program's own state. Cases that need untouched state build their own SourceRig inside the loop,
 * and the others share the fixture's.
 */
#include "backup/output_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/source_rig.h"

namespace source_test {
namespace {

using folioglyph::AppendResult;
using folioglyph::FLAG_CLEAR;
using folioglyph::FLAG_TRUE;
using folioglyph::OUTPUT_FLUSH_SIZE;

class OutputFileTest : public ::testing::Test, public SourceRig {
 protected:
  // The start directory is deliberately not the root, so a bare name such as OUT.BU passes the
  // location check in the tests that are about something else.
  void SetUp() override {
    set_local_dir("C:\\WORK");
    // D and C set it before they create the file.
    program.command_state.keep_output_open = FLAG_TRUE;
    // Later checks use absolute row numbers, so the prompt has to begin from a known screen.
    program.screen.print_text(
        folioglyph::screen_text(folioglyph::ST_CLEAR, folioglyph::ST_KEEP_CURSOR));
  }
  void set_local_dir(const std::string& local_dir) {
    program.state.local_dir.fill(0);
    local_dir.copy(program.state.local_dir.data(), local_dir.size());
  }
  void type_name(const std::string& name) {
    pc.bios.push_keys(fake::typed_keys(name));
    pc.bios.push_key(fake::KEY_ENTER);
    pc.bios.push_key(fake::typed_key('k'));  // for a "PRESS ANY KEY"
  }
  // Trailing blanks are cut so rows compare with plain literals. On a blank row find_last_not_of
  // gives npos, npos + 1 wraps to 0, and erase(0) leaves the empty string.
  std::string row(unsigned r) const {
    std::string text = pc.bios.row_text(r);
    return text.erase(text.find_last_not_of(' ') + 1);
  }
  folioglyph::OutputFile& output() { return program.output_file; }
  // True when creation came back normally, false when it abandoned the command.
  bool create() {
    return !abandons([&] { output().create_output_file(); });
  }
};

TEST_F(OutputFileTest, OutputPromptShowsTheTipOfTheCommand) {
  struct Case {
    bool hex_mode;
    std::vector<std::string> rows;  // from row 2
  };
  // The D prompt covers rows 2 to 6 and the C prompt rows 2 to 5, since C leaves out the IMPORTANT
  // line; the colour checks below depend on that shift.
  const Case cases[] = {
      {false,
       {" Press ESC to abort", "",
        "IMPORTANT: Do NOT Create file in \"target\" dir (you specify later)",
        "TIP: Use the \"target\" dir name for the base name with \"DIR\" or \"BU\" extension",
        "Create file: FileName > A.BU"}},
      {true,
       {" Press ESC to abort", "",
        " TIP: Use the \"target\" dir name for the base name with \"HEX\" extension",
        "Create file: FileName > A.BU"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hex_mode ? "C" : "D");
    program.screen.print_text(
        folioglyph::screen_text(folioglyph::ST_CLEAR, folioglyph::ST_KEEP_CURSOR));
    program.command_state.hex_mode = c.hex_mode ? FLAG_TRUE : FLAG_CLEAR;
    // No spare key is queued here, unlike in type_name: it would stay in the queue and become the
    // first key of the next case's name.
    pc.bios.push_keys(fake::typed_keys("A.BU"));
    pc.bios.push_key(fake::KEY_ENTER);
    ASSERT_TRUE(create());
    for (unsigned r = 0; r < c.rows.size(); ++r) EXPECT_EQ(row(r + 2), c.rows[r]) << r + 2;
    // The prompt is the last listed row. Rows start at 2, so five rows end at 2 + 5 - 1 = 6.
    unsigned prompt = static_cast<unsigned>(c.rows.size() + 1);
    EXPECT_EQ(pc.bios.attribute_at(2, 1), 0x0E);
    EXPECT_EQ(pc.bios.attribute_at(prompt, 0), 0x0A);
    // "Create file: FileName > " fills columns 0 to 23, so column 24 holds the first typed
    // character.
    EXPECT_EQ(pc.bios.attribute_at(prompt, 24), 0x0F) << "typed name";
    if (!c.hex_mode) {
      EXPECT_EQ(pc.bios.attribute_at(4, 0), 0x0C);
      // Column 46 is the opening parenthesis of "(you specify later)", where the warning colour
      // has ended.
      EXPECT_EQ(pc.bios.attribute_at(4, 46), 0x07);
      EXPECT_EQ(pc.bios.attribute_at(5, 0), 0x0F);
    } else {
      EXPECT_EQ(pc.bios.attribute_at(4, 1), 0x0F);
    }
    // keep_output_open left the file open, so it is closed before the next case creates its own.
    output().close_output();
  }
}

TEST_F(OutputFileTest, NameIsCleanedCheckedAndCreatedEmpty) {
  struct Case {
    std::string typed;
    std::string local_dir;
    std::string created;  // empty: refused
  };
  const Case cases[] = {
      {" my file.bu ", "C:\\WORK", "MYFILE.BU"},
      {"c:\\x.bu", "C:\\WORK", ""},  // compared upper-cased
      {"a:\\x.bu", "C:\\WORK", "A:\\X.BU"},
      {"x.bu", "C:\\", ""},
      {"x.bu", "C:\\WORK", "X.BU"},
      {"..\\x.bu", "C:\\WORK", ""},
      {"..\\x.bu", "C:\\WORK\\DOCS", "..\\X.BU"},
      {"..\\pointer", "C:\\WORK", ""},
      {"sub\\", "C:\\", "SUB\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.typed + "\" from " + c.local_dir);
    // A fresh rig keeps the list of creations to this case alone, so it can be compared as a
    // whole.
    SourceRig rig;
    rig.program.state.local_dir.fill(0);
    c.local_dir.copy(rig.program.state.local_dir.data(), c.local_dir.size());
    rig.program.command_state.keep_output_open = FLAG_TRUE;
    rig.pc.bios.push_keys(fake::typed_keys(c.typed));
    rig.pc.bios.push_key(fake::KEY_ENTER);
    rig.pc.bios.push_key(fake::typed_key('k'));
    bool abandoned = rig.abandons([&] { rig.program.output_file.create_output_file(); });
    if (c.created.empty()) {
      EXPECT_TRUE(abandoned);
      EXPECT_TRUE(rig.screen_shows("Creating file in root dir (current drive) NOT allowed "));
      EXPECT_TRUE(rig.pc.dos.creates.empty()) << "nothing created";
    } else {
      EXPECT_FALSE(abandoned);
      EXPECT_EQ(rig.pc.dos.creates, std::vector<std::string>{c.created + " 32"});
      EXPECT_EQ(rig.program.output_file.output_open, FLAG_TRUE);
    }
  }
}

TEST_F(OutputFileTest, ExistingFileIsTruncatedWithoutAQuestion) {
  pc.dos.files["OLD.BU"] = counting_bytes(5000);
  type_name("old.bu");
  ASSERT_TRUE(create());
  EXPECT_TRUE(pc.dos.files["OLD.BU"].empty());
  // type_name queues the name, Enter and one spare key. The spare key still waiting shows that no
  // overwrite question consumed it.
  EXPECT_EQ(pc.bios.keys_left(), 1u) << "only the name was read";
}

TEST_F(OutputFileTest, CancelledOrFailedCreationAbandons) {
  struct Case {
    std::vector<platform::KeyWord> keys;
    bool create_fails;
    std::string message;
  };
  std::vector<platform::KeyWord> named = fake::typed_keys("X.BU");
  named.push_back(fake::KEY_ENTER);
  named.push_back(fake::typed_key('k'));
  // Enter on an empty name counts as a cancel, just like ESC. Only the DOS failure beeps.
  const Case cases[] = {
      {{fake::KEY_ESC}, false, "  ABORTED"},
      {{fake::KEY_ENTER}, false, "  ABORTED"},
      {named, true, "ERROR Writing file (path or other pblm) "},
  };
  for (const Case& c : cases) {
    SourceRig rig;
    rig.pc.dos.create_fails = c.create_fails;
    rig.program.state.local_dir = program.state.local_dir;
    rig.pc.bios.push_keys(c.keys);
    EXPECT_TRUE(rig.abandons([&] { rig.program.output_file.create_output_file(); })) << c.message;
    EXPECT_TRUE(rig.screen_shows(c.message)) << rig.pc.bios.screen_text();
    EXPECT_EQ(rig.program.output_file.output_open, FLAG_CLEAR);
    EXPECT_EQ(rig.pc.bios.beep_count(), c.create_fails ? 1u : 0u);
  }
}

TEST_F(OutputFileTest, OutputIsWrittenInBlocksOf60000AndTheRemainder) {
  struct Case {
    size_t bytes;
    std::vector<uint16_t> writes;
  };
  // For 120,007 bytes the loop flushes twice on FULL, the first flush after it writes the
  // remaining 7, and one more closes the file.
  const Case cases[] = {
      {0, {}},
      {1, {1}},
      {60000, {60000}},  // the last flush only closes the file
      {2 * 60000 + 7, {60000, 60000, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    SourceRig rig;
    rig.program.state.local_dir = program.state.local_dir;
    rig.program.command_state.keep_output_open = FLAG_TRUE;
    rig.pc.bios.push_keys(fake::typed_keys("OUT.BU"));
    rig.pc.bios.push_key(fake::KEY_ENTER);
    folioglyph::OutputFile& file = rig.program.output_file;
    file.create_output_file();
    std::vector<uint8_t> bytes = counting_bytes(c.bytes, 5);
    // Staged bytes are counted in the shared text_fill; starting from 0 makes the first FULL fall
    // on byte 60,000.
    rig.program.blocks.text_fill = 0;
    for (uint8_t byte : bytes) {
      // FULL comes back for the byte that fills the block, and that byte is already staged. The
      // flush therefore follows without appending it again.
      if (file.append_output_byte(byte) == AppendResult::FULL) {
        EXPECT_EQ(rig.program.blocks.text_fill, OUTPUT_FLUSH_SIZE);
        file.flush_output();
        EXPECT_EQ(file.output_open, FLAG_TRUE) << "open after each flush";
      }
    }
    file.flush_output();
    // A flush that had bytes to write leaves the file open, and one that finds nothing staged
    // closes it. With a remainder the flush above wrote it, so another is needed.
    if (!c.writes.empty() && c.bytes % OUTPUT_FLUSH_SIZE != 0) {
      EXPECT_EQ(file.output_open, FLAG_TRUE);
      file.flush_output();  // nothing staged now: closes
    }
    EXPECT_EQ(file.output_open, FLAG_CLEAR);
    EXPECT_EQ(rig.pc.dos.write_counts, c.writes);
    EXPECT_EQ(rig.pc.dos.files["OUT.BU"], bytes);
    EXPECT_EQ(rig.pc.dos.open_file_count(), 0u);
  }
}

TEST_F(OutputFileTest, ShortWriteClosesTheFileAndKeepsWhatWasWritten) {
  type_name("OUT.BU");
  ASSERT_TRUE(create());
  // The first block uses 60,000 bytes of the room, which leaves 100 for the 500 staged next: the
  // second write is short and the file ends at 60,100 bytes.
  pc.dos.write_room = OUTPUT_FLUSH_SIZE + 100;  // the disk fills during the second write
  for (size_t i = 0; i < OUTPUT_FLUSH_SIZE; ++i) output().append_output_byte('a');
  output().flush_output();
  for (size_t i = 0; i < 500; ++i) output().append_output_byte('b');
  EXPECT_TRUE(abandons([&] { output().flush_output(); }));
  EXPECT_TRUE(screen_shows("ERROR Writing File "));
  EXPECT_EQ(output().output_open, FLAG_CLEAR);
  EXPECT_EQ(pc.dos.open_file_count(), 0u);
  EXPECT_EQ(pc.dos.files["OUT.BU"].size(), OUTPUT_FLUSH_SIZE + 100);
}

TEST_F(OutputFileTest, WithoutKeepOutputOpenTheFileIsClosedAfterCreation) {
  program.command_state.keep_output_open = FLAG_CLEAR;
  type_name("OUT.BU");
  ASSERT_TRUE(create());
  EXPECT_EQ(output().output_open, FLAG_CLEAR);
  EXPECT_EQ(pc.dos.open_file_count(), 0u);
}

TEST_F(OutputFileTest, TheResetClosesTheOutputFile) {
  type_name("OUT.BU");
  ASSERT_TRUE(create());
  // The fixture's keep_output_open means the file is still open here, so the reset is what closes
  // it.
  program.reset_command_state();
  EXPECT_EQ(output().output_open, FLAG_CLEAR);
  EXPECT_EQ(pc.dos.open_file_count(), 0u);
}

TEST_F(OutputFileTest, InputNamePromptsFillTheInputBufferOnly) {
  pc.bios.push_keys(fake::typed_keys("in put.bu"));
  pc.bios.push_key(fake::KEY_ENTER);
  output().ask_file_name(folioglyph::NameFor::INPUT_FILE);
  EXPECT_EQ(std::string(program.file_names.input_name.data()), "INPUT.BU");
  EXPECT_EQ(std::string(program.file_names.output_name.data()), "");
}

TEST(FileNames, CleaningKeepsTabsAndStaysInTheBuffer) {
  struct Case {
    std::string typed;
    std::string cleaned;
  };
  // Letters are upper-cased and blanks dropped, while tabs and the bytes above 127 pass unchanged.
  // The 200-character name is cut to 159, which leaves room for the terminator.
  const Case cases[] = {
      {"my dir.bu", "MYDIR.BU"},
      {"a\tb", "A\tB"},
      {"   ", ""},
      {"\x81z\xE1", "\x81Z\xE1"},
      {std::string(200, 'x'), std::string(159, 'X')},
  };
  for (const Case& c : cases) {
    folioglyph::FileName name;
    // The filler makes a missing terminator visible: the comparison would run on into question
    // marks.
    name.fill('?');
    folioglyph::clean_file_name(reinterpret_cast<const uint8_t*>(c.typed.c_str()), name);
    EXPECT_EQ(std::string(name.data()), c.cleaned) << c.typed;
  }
}

}  // namespace
}  // namespace source_test
