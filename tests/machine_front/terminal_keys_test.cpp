#include "machine/front/terminal_keys.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "machine/front/key_script.h"
#include "machine/front/key_words.h"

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

namespace machine::front {
namespace {

// What the decoder makes of what a terminal sent, as the key script that
// types the same keys; the wait after ESC runs out at the end.
std::string decoded(TerminalKeyDecoder& decoder, std::u32string_view sent) {
  std::vector<platform::KeyWord> keys;
  for (char32_t character : sent) decoder.feed(character, keys);
  decoder.wait_ran_out(keys);
  std::string script;
  for (platform::KeyWord key : keys) {
    char text[16];
    std::snprintf(text, sizeof text, "{Key:%02X:%02X}", key.char_code, key.scan_code);
    script += text;
  }
  return script;
}

std::string typed(const char* script) {
  KeyScript parsed = parse_key_script(script);
  EXPECT_TRUE(parsed.ok()) << script;
  std::string keys;
  for (platform::KeyWord key : parsed.keys) {
    char text[16];
    std::snprintf(text, sizeof text, "{Key:%02X:%02X}", key.char_code, key.scan_code);
    keys += text;
  }
  return keys;
}

struct SequenceCase {
  std::u32string_view sent;
  const char* script;  // what a PC keyboard types for the same keys
};

TEST(TerminalKeyDecoder, KeypadAltAndCursorKeys) {
  const SequenceCase cases[] = {
      // The keypad in application mode: NumLock off.
      {U"\x1BOx", "{Up}"},
      {U"\x1BOr", "{Down}"},
      {U"\x1BOt", "{Left}"},
      {U"\x1BOv", "{Right}"},
      {U"\x1BOw", "{Home}"},
      {U"\x1BOq", "{End}"},
      {U"\x1BOy", "{PgUp}"},
      {U"\x1BOs", "{PgDn}"},
      {U"\x1BOp", "{Ins}"},
      {U"\x1BOn", "{Del}"},
      {U"\x1BOu", "{Key:00:4C}"},
      {U"\x1BOE", "{Key:00:4C}"},
      {U"\x1B[E", "{Key:00:4C}"},
      {U"\x1B[G", "{Key:00:4C}"},
      {U"\x1BOM", "{Enter}"},
      {U"\x1BOk", "{Key:2B:4E}"},
      {U"\x1BOm", "{Key:2D:4A}"},
      {U"\x1BOj", "{Key:2A:37}"},
      {U"\x1BOo", "{Key:2F:35}"},
      // A keypad left numeric: digits, as with NumLock on.
      {U"83", "83"},
      // Cursor, editing and function keys in the forms terminals send.
      {U"\x1B[A\x1BOB\x1B[C\x1BOD", "{Up}{Down}{Right}{Left}"},
      {U"\x1B[H\x1B[F\x1BOH\x1BOF\x1B[1~\x1B[4~", "{Home}{End}{Home}{End}{Home}{End}"},
      {U"\x1B[2~\x1B[3~\x1B[5~\x1B[6~", "{Ins}{Del}{PgUp}{PgDn}"},
      {U"\x1BOP\x1B[11~\x1B[[E\x1B[21~", "{F1}{F1}{F5}{F10}"},
      {U"\x1B[Z", "{Key:00:0F}"},
      // Shift leaves a cursor key as it is; Ctrl gives its own word or nothing.
      {U"\x1B[1;2A\x1B[5;2~", "{Up}{PgUp}"},
      {U"\x1B[1;5D\x1B[1;5C\x1B[6;5~\x1BO5H", "{Key:00:73}{Key:00:74}{Key:00:76}{Key:00:77}"},
      {U"\x1B[1;5A\x1B[1;3B\x1B[1;2P", ""},
      // Alt with a key is Esc and the key; so is Esc typed quickly before one.
      {U"\x1Bx", "{Esc}x"},
      {U"\x1B\x1Bx", "{Esc}{Esc}x"},
      {U"\x1B\x1B[A", "{Esc}{Up}"},
      {U"\x1B\r", "{Esc}{Enter}"},
      {U"\x1B", "{Esc}"},
      // Nothing more came after ESC [ or ESC O: Esc and that key.
      {U"\x1B[", "{Esc}["},
      {U"\x1BO", "{Esc}O"},
      // Unknown sequences are swallowed whole, whatever follows.
      {U"\x1B[99~a", "a"},
      {U"\x1BOzb", "b"},
      {U"\x1B[?1;2c\x1B[200~q", "q"},
      {U"\x1B[12345678901234567890~z", "z"},
      // A sequence broken off by another ESC or a non-ASCII key is dropped.
      {U"\x1B[1\x1B[A", "{Up}"},
      {U"\x1BO\u00E9", "é"},
      // A high bit is the locale's character, never Meta.
      {U"\u00E1", "{Alt+160}"},
  };
  for (const SequenceCase& test : cases) {
    TerminalKeyDecoder decoder;
    std::string shown;
    for (char32_t c : test.sent) shown += c < 0x20 ? '^' : static_cast<char>(c & 0x7F);
    EXPECT_EQ(decoded(decoder, test.sent), typed(test.script)) << shown << " for " << test.script;
  }
}

TEST(TerminalKeyDecoder, TerminfoNamesKeysButNotTheKeypad) {
  TerminalKeyDecoder decoder;
  // An entry's own function key, and vt100's upper-left keypad key (which is
  // the key marked 1 there, End on a PC).
  decoder.name_sequence("\x1B[M", keys::UP);
  decoder.name_sequence("\x1BOq", keys::HOME);
  decoder.name_sequence("x", keys::DOWN);
  EXPECT_EQ(decoded(decoder, U"\x1B[M\x1BOqx"), typed("{Up}{End}x"));
  // The wait after a complete key changes nothing.
  std::vector<platform::KeyWord> keys;
  decoder.feed(U'\x1B', keys);
  EXPECT_TRUE(decoder.holds_partial());
  decoder.feed(U'[', keys);
  decoder.feed(U'B', keys);
  EXPECT_FALSE(decoder.holds_partial());
  decoder.wait_ran_out(keys);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].scan_code, keys::DOWN.scan_code);
}

// The Linux console's keypad operators in application mode take the place
// of xterm's F2 to F4 only where the console's entry is in use.
TEST(TerminalKeyDecoder, ConsoleKeypadOperatorsOnlyForTheConsole) {
  TerminalKeyDecoder console;
  name_console_keypad(console);
  EXPECT_EQ(decoded(console, U"\x1BOQ\x1BOR\x1BOS\x1BOl\x1BOM\x1BOs"),
            typed("{Key:2F:35}{Key:2A:37}{Key:2D:4A}{Key:2B:4E}{Enter}{PgDn}"));
  TerminalKeyDecoder other;
  EXPECT_EQ(decoded(other, U"\x1BOQ\x1BOR\x1BOS"), typed("{F2}{F3}{F4}"));
}

}  // namespace
}  // namespace machine::front
