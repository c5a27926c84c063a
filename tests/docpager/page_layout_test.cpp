/*
 * Checks how a document's bytes are placed in a buffer of 80-column rows and where the page is
 * said to end. Each test builds a Page, which blanks the buffer, lays a document out once, and
 * then compares whole rows or single bytes. Bytes beyond the blanked part keep a guard value, so a
 * store past the limit shows up as a changed guard. The page end is computed from line feeds alone
 * and may lie far beyond the buffer, so reads of single cells are tested past the end too.
 */
#include "docpager/page_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using docpager::PAGE_BLANK_BYTES;
using docpager::PAGE_BUFFER_BYTES;

constexpr uint8_t GUARD = 0x55;
constexpr size_t GUARD_BYTES = 4096;

// page_buffer with guard bytes after the block, blanked as before a document.
struct Page {
  // The whole vector starts as guard bytes; the constructor body runs after this and blanks only
  // the part that blank_page_buffer covers.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(PAGE_BUFFER_BYTES + GUARD_BYTES, GUARD);
  Page() { docpager::blank_page_buffer(bytes.data()); }

  // The size is narrowed to 16 bits, so a test document must not exceed 65535 bytes. Returns the
  // page end as a byte offset.
  uint32_t lay_out(const std::string& document) {
    return docpager::lay_out_document(reinterpret_cast<const uint8_t*>(document.data()),
                                      static_cast<uint16_t>(document.size()), bytes.data());
  }
  std::string row(uint32_t index) const {
    return std::string(bytes.begin() + index * 80, bytes.begin() + index * 80 + 80);
  }
};

std::string padded(std::string text) {
  text.resize(80, ' ');
  return text;
}

TEST(PageLayout, PageEndCountsLineFeedsPlusThreeRows) {
  struct Case {
    std::string document;
    uint32_t page_end;
  };
  // Each expected value is 80 * (line feeds + 3): "a\r\nb\r\n" has two line feeds, so 80 * 5 =
  // 400.
  const Case cases[] = {
      {"a", 240},
      {"\n", 320},
      {"a\r\nb\r\n", 400},
      {"a\nb\nc", 400},
      {"\n\n\n", 480},
      {std::string(3000, 'x'), 240},  // rows filled without line feeds do not count
  };
  for (const Case& c : cases) {
    Page page;
    EXPECT_EQ(page.lay_out(c.document), c.page_end)
        << "document of " << c.document.size() << " bytes: \"" << c.document << "\"";
  }
}

TEST(PageLayout, LineFeedStartsNextRowAndOtherBytesAreStored) {
  Page page;
  // The line feed itself is not stored, but the CR takes a cell. Tab and 0x1A are stored like any
  // other byte: neither expands nor ends the document.
  page.lay_out("ab\r\ncd\n\t\x01\x1A\r\n");
  EXPECT_EQ(page.row(0), padded("ab\r"));
  EXPECT_EQ(page.row(1), padded("cd"));
  EXPECT_EQ(page.row(2), padded("\t\x01\x1A\r"));
  EXPECT_EQ(page.row(3), padded(""));
}

TEST(PageLayout, TextWithoutLineFeedsRunsOnFromRowToRow) {
  Page page;
  std::string text;
  for (int index = 0; index < 200; ++index) text.push_back(static_cast<char>('A' + index % 26));
  page.lay_out(text);
  EXPECT_EQ(page.row(0), text.substr(0, 80));
  EXPECT_EQ(page.row(1), text.substr(80, 80));
  EXPECT_EQ(page.row(2), padded(text.substr(160)));
}

// Kept on purpose: the layout counts rows in line feeds, so a full-width
// line's CR and the tail of a longer line land where the next line begins.
TEST(PageLayout, EightyCharacterLineLeavesItsCrUnderTheNextLine) {
  Page page;
  page.lay_out(std::string(80, 'x') + "\r\n");
  EXPECT_EQ(page.row(0), std::string(80, 'x'));
  EXPECT_EQ(page.row(1), padded("\r"));

  Page followed;
  followed.lay_out(std::string(80, 'x') + "\r\ny\r\n");
  EXPECT_EQ(followed.row(1), padded("y\r"));
}

TEST(PageLayout, LongerLineIsOverwrittenByTheNextOne) {
  Page page;
  std::string long_line = std::string(80, 'a') + std::string(20, 'b');
  // The 20 b's fill columns 0 to 19 of row 1 and the CR column 20. "next" and its CR then cover
  // columns 0 to 4, which leaves 15 b's and the old CR.
  page.lay_out(long_line + "\r\nnext\r\n");
  EXPECT_EQ(page.row(0), std::string(80, 'a'));
  EXPECT_EQ(page.row(1), padded("next\r" + std::string(15, 'b') + "\r"));
}

TEST(PageLayout, StoresNothingPastTheBlankedPartOfPageBuffer) {
  // 818 line feeds put the text on row 818, the last whole row; the text runs
  // on past the end of the block.
  Page page;
  std::string document = std::string(818, '\n') + std::string(300, 'z') + "\r\n";
  // The closing line feed makes 819, so the page end is 80 * 822 = 65760, although storing stopped
  // earlier.
  EXPECT_EQ(page.lay_out(document), 80u * (819 + 3));
  EXPECT_EQ(page.row(818), std::string(80, 'z'));
  for (uint32_t offset = 65440; offset < PAGE_BLANK_BYTES; ++offset) {
    ASSERT_EQ(page.bytes[offset], 'z') << "offset " << offset;
  }
  EXPECT_EQ(page.bytes[PAGE_BLANK_BYTES], GUARD) << "the byte past the blanked part";
  for (size_t offset = PAGE_BUFFER_BYTES; offset < page.bytes.size(); ++offset) {
    ASSERT_EQ(page.bytes[offset], GUARD) << "guard byte at " << offset;
  }
}

TEST(PageLayout, LimitKeepsCountingPastSixteenBits) {
  Page page;
  std::string document(docpager::DOC_READ_MAX, '\n');
  EXPECT_EQ(page.lay_out(document), 80u * (65530 + 3));
  for (size_t offset = PAGE_BUFFER_BYTES; offset < page.bytes.size(); ++offset) {
    ASSERT_EQ(page.bytes[offset], GUARD) << "guard byte at " << offset;
  }
}

TEST(PageLayout, CellsPastTheBlankedPartShowAsBlanks) {
  Page page;
  page.bytes[PAGE_BLANK_BYTES - 1] = 'q';
  page.bytes[PAGE_BLANK_BYTES] = 'r';
  EXPECT_EQ(docpager::page_cell(page.bytes.data(), PAGE_BLANK_BYTES - 1), 'q');
  // The byte stored here is 'r', so the blank must come from the offset and not from the buffer's
  // content.
  EXPECT_EQ(docpager::page_cell(page.bytes.data(), PAGE_BLANK_BYTES), ' ');
  EXPECT_EQ(docpager::page_cell(page.bytes.data(), 80u * 65533), ' ');
}

}  // namespace
