// 8.3 names in directory form, long-name pieces and their checksums.

#include "machine/fat/names.h"

#include <gtest/gtest.h>

#include "machine/fat/directory_entry.h"
#include "machine/image/long_names.h"

namespace fat_test {
namespace {

namespace fat = machine::fat;
namespace image = machine::image;

// Converts names between text and their FAT directory forms and checks the results: packed 11-byte
// short names, long-name slots, UTF-8 and UTF-16 text, and numbered aliases. Most tests run a
// table of inputs through one conversion. The slot test joins the parts: it packs an alias, builds
// slots carrying that alias's checksum, then feeds the slots and the short entry to a reader, in
// that order. Comparisons of packed names keep the padding spaces, so all 11 bytes count.
std::string as_text(const fat::ShortName& name) {
  return std::string(name.begin(), name.end());
}

TEST(ShortName, PacksValidNamesAndRefusesOthers) {
  struct Case {
    const char* name;
    const char* packed;  // nullptr: refused
  };
  // The name fills eight bytes and the extension three, padded with spaces and without the dot, so
  // "README.TXT" gains two spaces after README. A leading E5h is stored as 05h, because E5h in the
  // first byte of a directory entry marks it as deleted.
  const Case cases[] = {
      {"README.TXT", "README  TXT"},
      {"readme.txt", "README  TXT"},
      {"A", "A          "},
      {"ABCDEFGH.IJK", "ABCDEFGHIJK"},
      {".", ".          "},
      {"..", "..         "},
      {"A-B_C~1.$$$", "A-B_C~1 $$$"},
      {"\xE5X.Y", "\x05X      Y  "},
      {"ABCDEFGHI", nullptr},
      {"A.ABCD", nullptr},
      {"A.B.C", nullptr},
      {"", nullptr},
      {".TXT", nullptr},
      {"A.", nullptr},
      {"A B", nullptr},
      {"A*", nullptr},
      {"A?", nullptr},
      {"A+B", nullptr},
      {"A\\B", nullptr},
      {"A|B", nullptr},
      {"A\x01", nullptr},
  };
  for (const Case& test_case : cases) {
    const auto packed = fat::pack_short_name(test_case.name);
    if (test_case.packed == nullptr) {
      EXPECT_FALSE(packed.has_value()) << test_case.name;
    } else {
      // Stops the test here on an unexpected refusal, since the next line dereferences the
      // optional.
      ASSERT_TRUE(packed.has_value()) << test_case.name;
      EXPECT_EQ(as_text(*packed), test_case.packed) << test_case.name;
    }
  }
}

TEST(ShortName, UnpacksToTheDottedForm) {
  EXPECT_EQ(fat::unpack_short_name(reinterpret_cast<const uint8_t*>("README  TXT")), "README.TXT");
  EXPECT_EQ(fat::unpack_short_name(reinterpret_cast<const uint8_t*>("MAKEFILE   ")), "MAKEFILE");
  EXPECT_EQ(fat::unpack_short_name(reinterpret_cast<const uint8_t*>("..         ")), "..");
  // The first byte 05h turns back into E5h, the reverse of what packing does.
  EXPECT_EQ(fat::unpack_short_name(reinterpret_cast<const uint8_t*>("\x05X      Y  ")), "\xE5X.Y");
}

TEST(LongNameChecksum, MatchesTheRotateAndAddRule) {
  // Worked by hand: each step rotates the sum right by one bit and adds the next byte.
  const uint8_t* name = reinterpret_cast<const uint8_t*>("A          ");
  uint8_t expected = 0;
  for (int index = 0; index < 11; ++index) {
    // For "A" followed by spaces, the first step gives 41h. The second moves the low bit to the
    // top, 80h + 20h, and adds the space, 20h, giving C0h. The cast drops any carry beyond eight
    // bits.
    expected = static_cast<uint8_t>(((expected & 1) ? 0x80 : 0) + (expected >> 1) + name[index]);
  }
  EXPECT_EQ(fat::long_name_checksum(name), expected);
  // A plain sum would be equal for these two names; the rotation makes the position of each letter
  // count.
  EXPECT_NE(fat::long_name_checksum(reinterpret_cast<const uint8_t*>("AB         ")),
            fat::long_name_checksum(reinterpret_cast<const uint8_t*>("BA         ")));
}

TEST(LongNameSlots, CarrySequenceNumbersChecksumAndPadding) {
  const std::u16string name = u"A file name of 27 letters.x";  // 27 units: three pieces
  ASSERT_EQ(name.size(), 27u);
  const fat::ShortName alias = *fat::pack_short_name("AFILEN~1.X");
  const auto slots = image::long_name_slots(name, alias);
  ASSERT_EQ(slots.size(), 3u);
  const uint8_t checksum = fat::long_name_checksum(alias.data());
  // Slots come last piece first. The first one therefore has number 3 with the 40h end mark added,
  // 43h, and the numbers then count down to 1.
  const uint8_t orders[] = {0x43, 0x02, 0x01};
  for (size_t index = 0; index < slots.size(); ++index) {
    EXPECT_EQ(slots[index][fat::LFN_ORDER], orders[index]);
    EXPECT_EQ(slots[index][fat::LFN_ATTRIBUTE], fat::ATTR_LONG_NAME);
    EXPECT_EQ(slots[index][fat::LFN_CHECKSUM], checksum);
    EXPECT_EQ(fat::load_u16(slots[index].data(), fat::LFN_START_CLUSTER), 0);
  }
  // The last piece holds "x", then one 0000h, then FFFFh to the end.
  EXPECT_EQ(fat::load_u16(slots[0].data(), 1), u'x');
  // A slot's characters start at offset 1 and take two bytes each, so offset 3 is the second unit.
  EXPECT_EQ(fat::load_u16(slots[0].data(), 3), 0x0000);
  EXPECT_EQ(fat::load_u16(slots[0].data(), 5), 0xFFFF);
  EXPECT_EQ(fat::load_u16(slots[0].data(), 30), 0xFFFF);

  // Reading them back in directory order gives the name, only with a matching short entry.
  image::LongNameReader reader;
  for (const auto& slot : slots) reader.feed(slot.data());
  uint8_t short_entry[fat::DIR_ENTRY_BYTES] = {};
  std::copy(alias.begin(), alias.end(), short_entry);
  reader.feed(short_entry);
  EXPECT_EQ(reader.name(), name);

  image::LongNameReader wrong_checksum;
  for (const auto& slot : slots) wrong_checksum.feed(slot.data());
  // Rotating and adding a fixed byte are both reversible, so a change in one letter is still there
  // in the final sum, and the entry no longer matches the slots.
  short_entry[0] = 'B';
  wrong_checksum.feed(short_entry);
  EXPECT_TRUE(wrong_checksum.name().empty());

  image::LongNameReader missing_piece;
  missing_piece.feed(slots[0].data());
  missing_piece.feed(slots[2].data());
  // The right first letter is put back, so the skipped piece 2 is the only reason left for an
  // empty name.
  short_entry[0] = 'A';
  missing_piece.feed(short_entry);
  EXPECT_TRUE(missing_piece.name().empty());
}

TEST(LongNameText, ConvertsUtf8AndRefusesInvalidNames) {
  EXPECT_EQ(image::long_name_from_utf8("Caf\xC3\xA9 \xE2\x82\xAC.txt"),
            std::u16string(u"Caf\u00E9 \u20AC.txt"));
  EXPECT_EQ(image::utf8_from_utf16(u"Caf\u00E9 \u20AC"), "Caf\xC3\xA9 \xE2\x82\xAC");
  // The last three are a sequence cut short, a character that does not fit in one UTF-16 unit, and
  // an overlong form of the slash.
  for (const char* bad : {"", "a/b", "a:b", "a*b", "a?b", "a<b", "a\"b", "a|b", "a\\b", "a\x01",
                          "\xC3", "\xF0\x9F\x98\x80", "\xC0\xAF"}) {
    EXPECT_FALSE(image::long_name_from_utf8(bad).has_value()) << bad;
  }
  EXPECT_TRUE(image::long_name_from_utf8(std::string(255, 'a')).has_value());
  EXPECT_FALSE(image::long_name_from_utf8(std::string(256, 'a')).has_value());
}

TEST(ShortAlias, CutsTheNameAndNumbersIt) {
  struct Case {
    const char16_t* long_name;
    const char* alias;
  };
  // Up to six characters stay in front of "~1". Blanks and earlier dots are dropped, the last dot
  // starts the extension unless it leads the name, and characters such as "+" or an accented
  // letter become "_".
  const Case cases[] = {
      {u"Long directory name", "LONGDI~1   "},
      {u"with blank.txt", "WITHBL~1TXT"},
      {u"a.b.c", "AB~1    C  "},
      {u".profile", "PROFIL~1   "},
      {u"x+y=z.json", "X_Y_Z~1 JSO"},
      {u"Caf\u00E9.doc", "CAF_~1  DOC"},
  };
  for (const Case& test_case : cases) {
    const fat::ShortName alias =
        image::short_alias(test_case.long_name, [](const fat::ShortName&) { return false; });
    EXPECT_EQ(as_text(alias), test_case.alias) << image::utf8_from_utf16(test_case.long_name);
  }
  int asked = 0;
  // The callback says whether a candidate is taken. It answers yes for the first two and no for
  // the third, so the number ends at 3.
  const fat::ShortName third = image::short_alias(
      u"Long directory name", [&asked](const fat::ShortName&) { return ++asked < 3; });
  EXPECT_EQ(as_text(third), "LONGDI~3   ");
}

}  // namespace
}  // namespace fat_test
