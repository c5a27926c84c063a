// The four documents of the package: DOS text that docpager shows as laid
// out, and a run of docpager through all of them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "docpager_run.h"

namespace {

using docpager_test::DocpagerRun;

// The order matters: the run below expects docpager to show the documents in this sequence.
const char* const DOCUMENTS[] = {"READ-ME.DOC", "FOL-GLY.DOC", "IMPROVE.DOC", "OTH-PGMS.DOC"};

// EXPECT is used because ASSERT needs a function that returns void. A missing file therefore comes
// back as an empty string, which the first test stops on.
std::string read_document(const std::string& name) {
  std::ifstream file(std::string(FOLIO_SOURCE_DIR) + "/docs/" + name, std::ios::binary);
  EXPECT_TRUE(file.good()) << "docs/" << name << " missing";
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Code page 437 glyphs the documents may use besides printable ASCII: the
// line-end mark and single box-drawing lines. A stray UTF-8 sequence fails.
const std::set<uint8_t> DRAWING_BYTES = {0xAE, 0xB3, 0xBF, 0xC0, 0xC4, 0xD9, 0xDA};

TEST(ShippedDocuments, AreDosTextWithinTheReaderLimits) {
  for (const char* name : DOCUMENTS) {
    SCOPED_TRACE(name);
    std::string text = read_document(name);
    ASSERT_FALSE(text.empty());
    EXPECT_LE(text.size(), 65530u);
    size_t line_feeds = 0;
    size_t line_start = 0;
    for (size_t index = 0; index < text.size(); ++index) {
      auto byte = static_cast<uint8_t>(text[index]);
      size_t line_number = line_feeds + 1;
      if (byte == 0x0D) {
        // This check and the one for LF below work as a pair: each CR needs an LF after it and
        // each LF a CR before it.
        ASSERT_TRUE(index + 1 < text.size() && text[index + 1] == '\n')
            << "CR without LF on line " << line_number;
        // At the CR, index - line_start is the length of the line. With 79 characters the CR takes
        // column 79, the last of the row; with 80 it would fall into the next row.
        EXPECT_LE(index - line_start, 79u) << "line " << line_number << " is too long";
      } else if (byte == 0x0A) {
        ASSERT_TRUE(index > 0 && text[index - 1] == '\r') << "bare LF ending line " << line_number;
        ++line_feeds;
        line_start = index + 1;
      } else {
        bool printable = byte >= 0x20 && byte <= 0x7E;
        // CR and LF are handled above, so any other control byte, a tab included, fails here.
        ASSERT_TRUE(printable || DRAWING_BYTES.count(byte) == 1)
            << "byte 0x" << std::hex << static_cast<int>(byte) << std::dec << " on line "
            << line_number;
      }
    }
    // line_start moves past each line feed, so it equals the size only if the text ends with one.
    EXPECT_EQ(line_start, text.size()) << "the last line ends with CR LF";
    // With 816 line feeds the page end is 80 * (816 + 3) = 65520, which is also where row 818
    // ends, the last whole row of the buffer.
    EXPECT_LE(line_feeds, 816u);
  }
}

TEST(ShippedDocuments, DocpagerShowsAllFourInOrder) {
  DocpagerRun run;
  for (const char* name : DOCUMENTS) run.dos.add_file(name, read_document(name));
  // One Enter for each document; the fourth one ends the program, so exactly four key waits are
  // recorded.
  run.run({fake::KEY_ENTER, fake::KEY_ENTER, fake::KEY_ENTER, fake::KEY_ENTER});
  ASSERT_EQ(run.waits().size(), 4u);
  for (size_t index = 0; index < 4; ++index) {
    SCOPED_TRACE(DOCUMENTS[index]);
    const docpager_test::ScreenAtWait& screen = run.waits()[index];
    std::string text = read_document(DOCUMENTS[index]);
    std::string first_line = text.substr(0, text.find('\r'));
    // The CR is kept in the cell after the text, and the screen shows it as the line-end mark
    // 0xAE.
    EXPECT_EQ(screen.row_trimmed(0), first_line + "\xAE");
    EXPECT_EQ(screen.row_trimmed(22),
              std::string(24, ' ') + " Current file, \"" + DOCUMENTS[index] + "\"");
  }
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.dos.open_handles(), 0u);
  // After the exit the top row has to be blank again, with no document text left on it.
  EXPECT_EQ(run.final_screen().row_trimmed(0), "");
}

}  // namespace
