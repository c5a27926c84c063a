// The front end in a locale that is not UTF-8: an ISO-8859-1 locale built
// with localedef for the test writes its own é and « and draws boxes through
// the line-drawing set.

#include "machine/front/terminal_modes.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "machine/front/terminal_glyphs.h"
#include "support/outside_tools.h"

namespace machine::front {
namespace {

constexpr const char* LATIN_1_LOCALE = "en_US.ISO-8859-1";

TEST(TerminalModes, ALatin1LocaleShowsItsOwnCharacters) {
  outside::TempDir folder;
  outside::CommandResult made = outside::run_command(
      {"localedef", "-f", "ISO-8859-1", "-i", "en_US", folder.file(LATIN_1_LOCALE)});
  if (!made.ok()) GTEST_SKIP() << "localedef cannot build the locale: " << made.output();
  ::setenv("LOCPATH", folder.path().c_str(), 1);
  ASSERT_NE(std::setlocale(LC_CTYPE, LATIN_1_LOCALE), nullptr);
  EXPECT_FALSE(locale_is_utf8());
  EXPECT_TRUE(locale_has(U'\u00E9'));
  EXPECT_FALSE(locale_has(U'\u2500'));

  struct Case {
    uint8_t byte;
    TerminalGlyph::Kind kind;
    char32_t shown;
  };
  const Case cases[] = {
      {0x82, TerminalGlyph::Kind::CHARACTER, U'\u00E9'},  // é
      {0xAE, TerminalGlyph::Kind::CHARACTER, U'\u00AB'},  // «
      {0xAB, TerminalGlyph::Kind::CHARACTER, U'\u00BD'},  // ½
      {0xC4, TerminalGlyph::Kind::LINE_DRAWING, U'q'},    // ─
      {0xE0, TerminalGlyph::Kind::CHARACTER, U'a'},       // α, not in Latin-1
  };
  for (const Case& test : cases) {
    const TerminalGlyph glyph = terminal_glyph(test.byte, locale_has);
    EXPECT_EQ(glyph.kind, test.kind) << int(test.byte);
    EXPECT_EQ(glyph.character, test.shown) << int(test.byte);
  }
  std::setlocale(LC_CTYPE, "C");
  ::unsetenv("LOCPATH");
  EXPECT_FALSE(locale_has(U'\u00E9'));
}

}  // namespace
}  // namespace machine::front
