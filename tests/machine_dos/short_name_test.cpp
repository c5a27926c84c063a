/*
 * Checks how one component of a DOS path becomes the fixed 11-byte name of a directory entry,
 * eight bytes of base and three of extension padded with blanks, and how it is turned back for
 * display. The tests pack text first and hand the result to the matching, device and display
 * functions, which work on the packed form only. Packing is therefore where case, length,
 * wildcards and forbidden characters are settled, and the later functions rely on it.
 */
#include "machine/dos/short_name.h"

#include <gtest/gtest.h>

#include <string>

namespace machine::dos {
namespace {

// A refusal becomes text, so one table can hold both outcomes. The marker has 9 characters and
// cannot be mistaken for an 11-byte name.
std::string packed(const std::optional<ShortName>& name) {
  if (!name) return "<refused>";
  return std::string(name->begin(), name->end());
}

struct PackCase {
  const char* component;
  Wildcards wildcards;
  const char* expected;  // 11 bytes, or "<refused>"
};

TEST(ShortName, PacksComponentsAsDosDoes) {
  const PackCase cases[] = {
      {"readme.txt", Wildcards::REFUSED, "README  TXT"},
      {"LongFileName.text", Wildcards::REFUSED, "LONGFILETEX"},
      {"A B.C", Wildcards::REFUSED, "A B     C  "},
      {"ab ", Wildcards::REFUSED, "AB         "},
      {"x.", Wildcards::REFUSED, "X          "},
      {".", Wildcards::REFUSED, ".          "},
      {"..", Wildcards::REFUSED, "..         "},
      {"clock$", Wildcards::REFUSED, "CLOCK$     "},
      {"{~}!#%&'().@^_", Wildcards::REFUSED, "{~}!#%&'@^_"},
      {"*.*", Wildcards::ALLOWED, "???????????"},
      {"*", Wildcards::ALLOWED, "????????   "},
      {"AB*CD.?X", Wildcards::ALLOWED, "AB???????X "},
      {"*.DOC", Wildcards::ALLOWED, "????????DOC"},
      {"*.*", Wildcards::REFUSED, "<refused>"},
      {"A?", Wildcards::REFUSED, "<refused>"},
      {"", Wildcards::REFUSED, "<refused>"},
      {".TXT", Wildcards::REFUSED, "<refused>"},
      {"A.B.C", Wildcards::REFUSED, "<refused>"},
      {"...", Wildcards::REFUSED, "<refused>"},
      {" A", Wildcards::REFUSED, "<refused>"},
      {"A+B", Wildcards::REFUSED, "<refused>"},
      {"A\"B", Wildcards::REFUSED, "<refused>"},
      {"A|B", Wildcards::REFUSED, "<refused>"},
      {"A<B", Wildcards::REFUSED, "<refused>"},
      {"A[B]", Wildcards::REFUSED, "<refused>"},
      {"A;B", Wildcards::REFUSED, "<refused>"},
      {"A,B", Wildcards::REFUSED, "<refused>"},
      {"A=B", Wildcards::REFUSED, "<refused>"},
      {"A:B", Wildcards::REFUSED, "<refused>"},
      {"A\tB", Wildcards::REFUSED, "<refused>"},
      {"A\x7F", Wildcards::REFUSED, "<refused>"},
  };
  for (const PackCase& test : cases) {
    EXPECT_EQ(packed(pack_component(test.component, test.wildcards)), test.expected)
        << "component \"" << test.component << "\"";
  }
}

TEST(ShortName, UpperCasesCodePageLettersAndKeepsE5AsDirectoryStoresIt) {
  EXPECT_EQ(packed(pack_component("\x84pfel", Wildcards::REFUSED)),
            "\x8E"
            "PFEL   "
            "   ");
  // E5h as the first byte of a directory entry marks it as deleted, so a name that really starts
  // with it is stored with 05h, and display_name turns it back.
  const auto e5 = pack_component("\xE5x", Wildcards::REFUSED);
  ASSERT_TRUE(e5);
  EXPECT_EQ((*e5)[0], 0x05);
  EXPECT_EQ(display_name(*e5), "\xE5X");
}

// The counterpart to the cutting above: nine characters in the base or four in the extension are
// refused, and so are wildcards.
TEST(ShortName, ExactPackingRefusesWhatWouldBeCut) {
  EXPECT_EQ(packed(pack_exact_component("Readme.Doc")), "README  DOC");
  EXPECT_EQ(packed(pack_exact_component("12345678.123")), "12345678123");
  EXPECT_EQ(packed(pack_exact_component("123456789.txt")), "<refused>");
  EXPECT_EQ(packed(pack_exact_component("a.text")), "<refused>");
  EXPECT_EQ(packed(pack_exact_component("a*")), "<refused>");
}

TEST(ShortName, PatternsMatchLikeDosFind) {
  // Dereferences without a check, so it may only be given text that packs. ALLOWED lets the same
  // helper build both names and patterns.
  const auto name = [](const char* text) { return *pack_component(text, Wildcards::ALLOWED); };
  EXPECT_TRUE(matches_pattern(name("A.TXT"), name("*.*")));
  EXPECT_TRUE(matches_pattern(name("A"), name("*")));
  // "*" alone packs to eight '?' and a blank extension, so it matches only names without an
  // extension.
  EXPECT_FALSE(matches_pattern(name("A.TXT"), name("*")));
  EXPECT_TRUE(matches_pattern(name("AB.TXT"), name("A?.T*")));
  EXPECT_TRUE(matches_pattern(name("A.TXT"), name("A?.T*")));  // '?' takes a blank too
  EXPECT_FALSE(matches_pattern(name("B.TXT"), name("A*.*")));
  EXPECT_TRUE(matches_pattern(name(".."), name("*.*")));
  EXPECT_TRUE(has_wildcards(name("A?")));
  EXPECT_FALSE(has_wildcards(name("A")));
}

TEST(ShortName, DeviceNamesWhateverTheExtension) {
  // Only the eight-byte base decides, and it must match in full: "con.doc" is a device, "CONSOLE"
  // is not. The ports end at COM4 and LPT3.
  for (const char* device :
       {"CON", "aux", "PRN", "nul.txt", "COM1", "com4.x", "LPT1", "LPT3", "CLOCK$", "con.doc"}) {
    EXPECT_TRUE(is_device_name(*pack_component(device, Wildcards::REFUSED))) << device;
  }
  for (const char* file : {"CONSOLE", "COM5", "LPT4", "NULL", "AUXX.TXT", "CLOCK", "COM"}) {
    EXPECT_FALSE(is_device_name(*pack_component(file, Wildcards::REFUSED))) << file;
  }
  EXPECT_TRUE(is_null_device(*pack_component("nul.dat", Wildcards::REFUSED)));
  EXPECT_FALSE(is_null_device(*pack_component("CON", Wildcards::REFUSED)));
}

TEST(ShortName, DisplayNames) {
  EXPECT_EQ(display_name(*pack_component("readme.txt", Wildcards::REFUSED)), "README.TXT");
  EXPECT_EQ(display_name(*pack_component("docs", Wildcards::REFUSED)), "DOCS");
  // Blanks inside a field belong to the name; only the padding at its end is dropped.
  EXPECT_EQ(display_name(*pack_component("a b.c d", Wildcards::REFUSED)), "A B.C D");
  EXPECT_EQ(display_name(*pack_component("..", Wildcards::REFUSED)), "..");
}

}  // namespace
}  // namespace machine::dos
