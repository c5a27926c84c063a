/*
 * Checks how input reaches the commands: read_block loads one block from a file, the spare buffer
 * or POINTER, and fetch_byte hands it out byte by byte until it is used up. The two share the
 * block's length and position and the end_of_input flag, which a block shorter than the block size
 * sets. The other tests cover asking for the file name, the ways a command is abandoned, and which
 * files are closed afterwards. They run on a rig whose DOS and BIOS are fakes, so keys and
 * failures are arranged before the call that meets them.
 */
#include "viewer/input_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "viewer/source_rig.h"

namespace source_test {
namespace {

using folioglyph::FLAG_CLEAR;
using folioglyph::FLAG_TRUE;
using folioglyph::RestoreMode;

// What one read_block left behind. The defaulted comparison lets whole vectors of blocks be
// compared in one expectation.
struct Block {
  uint16_t length;
  bool end_of_input;
  bool operator==(const Block&) const = default;
};

// Lets a failed expectation print blocks readably, as {20000} or {5, end}.
std::ostream& operator<<(std::ostream& out, const Block& block) {
  return out << "{" << block.length << (block.end_of_input ? ", end" : "") << "}";
}

// Reads blocks until end_of_input, taking every byte with fetch_byte; the
// bytes fetched are appended to fetched.
std::vector<Block> read_all_blocks(folioglyph::Program& program, std::vector<uint8_t>& fetched) {
  // The loop tests at its bottom because even an empty input yields one block, of length 0 with
  // the end flag set. The limit of ten blocks stops a test whose flag never comes.
  std::vector<Block> blocks;
  folioglyph::InputSource& input = program.input_source;
  do {
    input.read_block();
    blocks.push_back({program.blocks.read_length, program.command_state.end_of_input == FLAG_TRUE});
    EXPECT_EQ(program.blocks.read_position, 0);
    while (std::optional<uint8_t> byte = input.fetch_byte()) fetched.push_back(*byte);
    // fetch_byte does not load the next block by itself; asking again after the last byte still
    // gives nothing until read_block is called.
    EXPECT_FALSE(input.fetch_byte().has_value()) << "none again until the next block";
  } while (program.command_state.end_of_input != FLAG_TRUE && blocks.size() < 10);
  return blocks;
}

TEST(InputSource, FilesAreReadInBlocksOfTheBlockSize) {
  struct Case {
    size_t file_bytes;
    uint16_t block_size;
    std::vector<Block> blocks;
  };
  // Only a short read shows the end. With 20000 bytes the first block is full, so the flag stays
  // clear and a second read of 0 bytes has to set it; with 19999 the first read is already short.
  const Case cases[] = {
      {0, 20000, {{0, true}}},
      {1, 20000, {{1, true}}},
      {19999, 20000, {{19999, true}}},
      {20000, 20000, {{20000, false}, {0, true}}},
      {2 * 20000 + 5, 20000, {{20000, false}, {20000, false}, {5, true}}},
      // RESTORE's single read: a back-up of 65,000 bytes or more fills it.
      {64999, 65000, {{64999, true}}},
      {65000, 65000, {{65000, false}, {0, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.file_bytes) + " bytes in blocks of " +
                 std::to_string(c.block_size));
    // A new rig for each case, since the end flag of one would carry over into the next.
    SourceRig rig;
    std::vector<uint8_t> bytes = counting_bytes(c.file_bytes, 7);
    rig.open_file("DATA.BIN", bytes);
    EXPECT_EQ(rig.program.input_source.input_open, FLAG_TRUE);
    rig.program.blocks.block_size = c.block_size;
    std::vector<uint8_t> fetched;
    EXPECT_EQ(read_all_blocks(rig.program, fetched), c.blocks);
    EXPECT_EQ(fetched, bytes);
    // Each request to DOS is for the full block size, also when fewer bytes remain; the short
    // answer is what marks the end.
    for (uint16_t count : rig.pc.dos.read_counts) EXPECT_EQ(count, c.block_size);
  }
}

TEST(InputSource, SpareBufferFeedsTheWritePhaseInBlocks) {
  struct Case {
    uint16_t spare_length;
    std::vector<Block> blocks;
  };
  // The same end rule holds without a file: a full block of 20000 is followed by an empty one,
  // even though spare_length is known beforehand.
  const Case cases[] = {
      {2 * 20000 + 5, {{20000, false}, {20000, false}, {5, true}}},
      {20000, {{20000, false}, {0, true}}},
      {0, {{0, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spare_length);
    SourceRig rig;
    folioglyph::Program& program = rig.program;
    std::vector<uint8_t> bytes = counting_bytes(c.spare_length, 3);
    std::copy(bytes.begin(), bytes.end(), program.blocks.spare_buffer);
    // The mode makes read_block take its bytes from the spare buffer. Position and length must be
    // set with it, because they say where to go on and where to stop.
    program.command_state.restore_mode = RestoreMode::RESTORE_FROM_MEMORY;
    program.command_state.spare_position = 0;
    program.command_state.spare_length = c.spare_length;
    std::vector<uint8_t> fetched;
    EXPECT_EQ(read_all_blocks(program, fetched), c.blocks);
    EXPECT_EQ(fetched, bytes) << "copied from positions 0, 20000, 40000";
    // The position counts what was handed over, so it finishes equal to the length, 40005 in the
    // first case.
    EXPECT_EQ(program.command_state.spare_position, c.spare_length);
    EXPECT_TRUE(rig.pc.dos.read_counts.empty()) << "no file is read";
  }
}

TEST(InputSource, EndOfInputStaysSetThroughLaterReads) {
  SourceRig rig;
  rig.open_file("DATA.BIN", counting_bytes(50000));
  rig.program.command_state.end_of_input = FLAG_TRUE;  // as an earlier short read left it
  rig.program.input_source.read_block();
  // A full block of 20000 does not clear the flag. A loop that runs until end_of_input would
  // therefore stop after one block if it started with the flag set.
  EXPECT_EQ(rig.program.blocks.read_length, 20000);
  EXPECT_EQ(rig.program.command_state.end_of_input, FLAG_TRUE);
}

TEST(InputSource, DirectoryModeReadsThroughPointer) {
  SourceRig rig;
  folioglyph::Program& program = rig.program;
  fake::make_floppy_with_pointer(rig.pc.dos);
  ASSERT_EQ(program.pointer_file.locate_pointer(), folioglyph::PointerResult::SUCCEEDED);
  // 19200 + 640 bytes make one full block in this mode and one short one. The test sets no block
  // size, so 19200 comes from the code under test.
  rig.pc.dos.clusters[9] = counting_bytes(19200 + 640, 1);
  // POINTER is located first, then diverted to cluster 9 and only then opened, so that the open
  // file reads that cluster's bytes.
  program.pointer_file.divert_pointer(9);
  ASSERT_EQ(program.pointer_file.open_pointer(), folioglyph::PointerResult::SUCCEEDED);
  program.command_state.directory_mode = FLAG_TRUE;
  program.command_state.end_of_input = FLAG_CLEAR;  // as the walk leaves it
  std::vector<uint8_t> fetched;
  EXPECT_EQ(read_all_blocks(program, fetched), (std::vector<Block>{{19200, false}, {640, true}}));
  EXPECT_EQ(fetched, rig.pc.dos.clusters[9]);
}

TEST(InputSource, OpeningAsksForTheNameWithThePromptOfTheCommand) {
  struct Case {
    bool replace;
    std::string prompt_row;
  };
  const Case cases[] = {{false, "FileName > MY FILE.TXT"},
                        {true, " Enter Dir (backup) FileName > MY FILE.TXT"}};
  for (const Case& c : cases) {
    SourceRig rig;
    // The stored name has no blank while the typed one has: the blank is dropped from the DOS name
    // but still echoed on the screen.
    rig.pc.dos.files["MYFILE.TXT"] = counting_bytes(10);
    rig.program.command_state.replace_mode = c.replace ? FLAG_TRUE : FLAG_CLEAR;
    // The keys are queued first because open_input reads them while it runs.
    rig.pc.bios.push_keys(fake::typed_keys("MY FILE.TXT"));
    rig.pc.bios.push_key(fake::KEY_ENTER);
    EXPECT_FALSE(rig.abandons([&] { rig.program.input_source.open_input(); }));
    EXPECT_EQ(std::string(rig.program.file_names.input_name.data()), "MYFILE.TXT");
    // " Press ESC to abort" on row 2, the prompt and the echo on row 4.
    std::string row = rig.pc.bios.row_text(4);
    // The row is padded with blanks to the screen's width, so these are cut before comparing.
    EXPECT_EQ(row.substr(0, row.find_last_not_of(' ') + 1), c.prompt_row);
    // The last character of the expected row is the last one typed, so its cell shows the colour
    // of the echo.
    EXPECT_EQ(rig.pc.bios.attribute_at(4, static_cast<unsigned>(c.prompt_row.size() - 1)), 0x0F)
        << "typed text in 0x0F";
    EXPECT_EQ(rig.pc.dos.opens, std::vector<std::string>{"MYFILE.TXT"});
  }
}

TEST(InputSource, OpeningFailuresAbandonTheCommand) {
  struct Case {
    std::vector<platform::KeyWord> keys;
    std::string message;
  };
  std::vector<platform::KeyWord> missing = fake::typed_keys("nosuch.txt");
  missing.push_back(fake::KEY_ENTER);
  // A key to answer the wait after the error message. ESC and an empty name abort without such a
  // wait, so their cases queue nothing more.
  missing.push_back(fake::typed_key('k'));
  const Case cases[] = {
      {missing, "ERROR, file NOT found "},
      {{fake::KEY_ESC}, "  ABORTED"},
      {{fake::KEY_ENTER}, "  ABORTED"},
  };
  for (const Case& c : cases) {
    SourceRig rig;
    rig.pc.bios.push_keys(c.keys);
    EXPECT_TRUE(rig.abandons([&] { rig.program.input_source.open_input(); })) << c.message;
    EXPECT_TRUE(rig.screen_shows(c.message)) << rig.pc.bios.screen_text();
    EXPECT_EQ(rig.program.input_source.input_open, FLAG_CLEAR);
    EXPECT_EQ(rig.pc.dos.open_file_count(), 0u);
    // A key left over would mean that the wait after the message did not happen.
    EXPECT_EQ(rig.pc.bios.keys_left(), 0u);
  }
}

TEST(InputSource, FailedReadClosesInputAndOutputAndAbandons) {
  SourceRig rig;
  folioglyph::Program& program = rig.program;
  rig.open_file("DATA.BIN", counting_bytes(100));
  // Naming the entry creates an empty file, which open_file below can then open.
  rig.pc.dos.files["OUT.BU"];
  program.output_file.output_handle = program.platform.dos.open_file("OUT.BU", {}).value;
  program.output_file.output_open = FLAG_TRUE;
  // Any value but 0 will do here: it makes the clearing checked at the end visible.
  program.blocks.text_fill = 99;
  // Set after both files are open, so the failure strikes the read and not an open.
  rig.pc.dos.file_read_fails = true;
  rig.pc.bios.push_key(fake::typed_key('k'));
  EXPECT_TRUE(rig.abandons([&] { program.input_source.read_block(); }));
  EXPECT_TRUE(rig.screen_shows("ERROR Reading file (aborted) "));
  EXPECT_EQ(program.input_source.input_open, FLAG_CLEAR);
  EXPECT_EQ(program.output_file.output_open, FLAG_CLEAR);
  // Neither handle may stay open once the command is abandoned, or later commands would run with
  // fewer.
  EXPECT_EQ(rig.pc.dos.open_file_count(), 0u);
  EXPECT_EQ(program.blocks.read_length, 0);
  EXPECT_EQ(program.blocks.text_fill, 0);
}

TEST(InputSource, TheResetClosesTheInputFile) {
  SourceRig rig;
  rig.open_file("DATA.BIN", counting_bytes(100));
  ASSERT_EQ(rig.pc.dos.open_file_count(), 1u);
  rig.program.reset_command_state();
  EXPECT_EQ(rig.pc.dos.open_file_count(), 0u);
  EXPECT_EQ(rig.program.input_source.input_open, FLAG_CLEAR);
  // The second reset finds input_open clear and must leave DOS alone; a second close could hit a
  // handle that has since been given to another file.
  rig.program.reset_command_state();
  EXPECT_EQ(rig.pc.dos.closes.size(), 1u) << "closed once";
}

}  // namespace
}  // namespace source_test
