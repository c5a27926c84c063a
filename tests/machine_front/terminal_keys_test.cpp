#include "machine/front/terminal_keys.h"

#include <curses.h>
#include <gtest/gtest.h>

#include "machine/front/key_script.h"

namespace machine::front {
namespace {

struct TerminalCase {
  TerminalInput kind;
  uint32_t value;
  const char* script;  // the key script that types the same key
};

// The terminal's keys give exactly the pairs the key script names give.
TEST(TerminalKeys, MatchTheKeyScript) {
  const TerminalCase cases[] = {
      {TerminalInput::KEY_CODE, KEY_UP, "{Up}"},
      {TerminalInput::KEY_CODE, KEY_DOWN, "{Down}"},
      {TerminalInput::KEY_CODE, KEY_LEFT, "{Left}"},
      {TerminalInput::KEY_CODE, KEY_RIGHT, "{Right}"},
      {TerminalInput::KEY_CODE, KEY_HOME, "{Home}"},
      {TerminalInput::KEY_CODE, KEY_END, "{End}"},
      {TerminalInput::KEY_CODE, KEY_PPAGE, "{PgUp}"},
      {TerminalInput::KEY_CODE, KEY_NPAGE, "{PgDn}"},
      {TerminalInput::KEY_CODE, KEY_IC, "{Ins}"},
      {TerminalInput::KEY_CODE, KEY_DC, "{Del}"},
      {TerminalInput::KEY_CODE, static_cast<uint32_t>(KEY_F(1)), "{F1}"},
      {TerminalInput::KEY_CODE, static_cast<uint32_t>(KEY_F(10)), "{F10}"},
      {TerminalInput::KEY_CODE, KEY_BACKSPACE, "{Bksp}"},
      {TerminalInput::KEY_CODE, KEY_ENTER, "{Enter}"},
      {TerminalInput::CHARACTER, 0x7F, "{Bksp}"},
      {TerminalInput::CHARACTER, 0x0D, "{Enter}"},
      {TerminalInput::CHARACTER, 0x09, "{Tab}"},
      {TerminalInput::CHARACTER, 0x1B, "{Esc}"},
      {TerminalInput::CHARACTER, 0x03, "{Ctrl+C}"},
      {TerminalInput::CHARACTER, 0x13, "{Ctrl+S}"},
      {TerminalInput::CHARACTER, 0x11, "{Ctrl+Q}"},
      {TerminalInput::CHARACTER, 0x1A, "{Ctrl+Z}"},
      {TerminalInput::CHARACTER, 0x08, "{Ctrl+H}"},
      {TerminalInput::CHARACTER, 0x0A, "{Ctrl+J}"},
      {TerminalInput::CHARACTER, 'a', "a"},
      {TerminalInput::CHARACTER, 'Z', "Z"},
      {TerminalInput::CHARACTER, '~', "~"},
      {TerminalInput::CHARACTER, ' ', " "},
      {TerminalInput::CHARACTER, U'\u00E9', "é"},
      {TerminalInput::CHARACTER, U'\u25A0', "■"},
      {TerminalInput::CHARACTER, U'\u03B2', "{Alt+225}"},
  };
  for (const TerminalCase& test : cases) {
    auto key = decode_terminal_key(test.kind, test.value);
    KeyScript script = parse_key_script(test.script);
    ASSERT_TRUE(script.ok() && script.keys.size() == 1) << test.script;
    ASSERT_TRUE(key.has_value()) << "input " << test.value << " for " << test.script;
    EXPECT_EQ(key->char_code, script.keys[0].char_code) << test.script;
    EXPECT_EQ(key->scan_code, script.keys[0].scan_code) << test.script;
  }
}

TEST(TerminalKeys, IgnoresWhatThePcHasNoKeyFor) {
  EXPECT_FALSE(decode_terminal_key(TerminalInput::CHARACTER, U'\u20AC').has_value());
  EXPECT_FALSE(decode_terminal_key(TerminalInput::CHARACTER, 0x85).has_value());
  EXPECT_FALSE(
      decode_terminal_key(TerminalInput::KEY_CODE, static_cast<uint32_t>(KEY_F(11))).has_value());
  EXPECT_FALSE(decode_terminal_key(TerminalInput::KEY_CODE, KEY_MOUSE).has_value());
}

}  // namespace
}  // namespace machine::front
