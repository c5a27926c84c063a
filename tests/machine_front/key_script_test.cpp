#include "machine/front/key_script.h"

#include <gtest/gtest.h>

#include <sstream>

namespace machine::front {
namespace {

using Keys = std::vector<std::pair<uint8_t, uint8_t>>;

// Reduces the parsed keys to plain pairs, character code first, which can be compared with a table
// row in one step.
Keys pairs_of(const KeyScript& script) {
  Keys keys;
  for (const platform::KeyWord& key : script.keys) keys.emplace_back(key.char_code, key.scan_code);
  return keys;
}

struct ScriptCase {
  std::string script;
  Keys keys;
};

TEST(KeyScript, TypesTheseKeys) {
  // A character on the keyboard gets its scan code, so a is 61:1E. One entered by Alt and a
  // number, or found only in code page 437, gets scan code 0: {Alt+254} and ■ are both FE:00. Ctrl
  // with a letter gives the letter's place in the alphabet, so Ctrl+H is 08 with the scan code of
  // H. Line ends and a leading byte order mark type nothing, but a tab does. Two opening braces
  // type one, while a lone closing brace types itself.
  const ScriptCase cases[] = {
      {"a", {{0x61, 0x1E}}},
      {"A", {{0x41, 0x1E}}},
      {"1*. \\", {{0x31, 0x02}, {0x2A, 0x09}, {0x2E, 0x34}, {0x20, 0x39}, {0x5C, 0x2B}}},
      {"{{", {{0x7B, 0x1A}}},
      {"}", {{0x7D, 0x1B}}},
      {"a}b", {{0x61, 0x1E}, {0x7D, 0x1B}, {0x62, 0x30}}},
      {"{# a comment }x", {{0x78, 0x2D}}},
      {"{# over\nlines}x", {{0x78, 0x2D}}},
      {"{Alt+254}", {{0xFE, 0x00}}},
      {"{Alt+0}{alt+7}", {{0x00, 0x00}, {0x07, 0x00}}},
      {"{KP7}{kp0}", {{0x37, 0x47}, {0x30, 0x52}}},
      {"{Ctrl+H}", {{0x08, 0x23}}},
      {"{ctrl+a}{CTRL+Z}", {{0x01, 0x1E}, {0x1A, 0x2C}}},
      {"{Key:E0:48}{key:00:3b}", {{0xE0, 0x48}, {0x00, 0x3B}}},
      {"■", {{0xFE, 0x00}}},
      {"☺é", {{0x01, 0x00}, {0x82, 0x00}}},
      {"ßβµμ", {{0xE1, 0x00}, {0xE1, 0x00}, {0xE6, 0x00}, {0xE6, 0x00}}},
      {"\u00A0", {{0xFF, 0x00}}},
      {"{Enter}{ESC}{bksp}{Tab}", {{0x0D, 0x1C}, {0x1B, 0x01}, {0x08, 0x0E}, {0x09, 0x0F}}},
      {"{Up}{Down}{Left}{Right}", {{0x00, 0x48}, {0x00, 0x50}, {0x00, 0x4B}, {0x00, 0x4D}}},
      {"{Home}{End}{PgUp}{PgDn}{Ins}{Del}",
       {{0x00, 0x47}, {0x00, 0x4F}, {0x00, 0x49}, {0x00, 0x51}, {0x00, 0x52}, {0x00, 0x53}}},
      {"{F1}{f10}", {{0x00, 0x3B}, {0x00, 0x44}}},
      {"\tx", {{0x09, 0x0F}, {0x78, 0x2D}}},
      {"a\r\nb\rc\n", {{0x61, 0x1E}, {0x62, 0x30}, {0x63, 0x2E}}},
      {"\xEF\xBB\xBFq", {{0x71, 0x10}}},
      {"", {}},
  };
  for (const ScriptCase& test : cases) {
    KeyScript script = parse_key_script(test.script);
    // The streamed text is evaluated only when the check fails, so the error is read only when
    // there is one.
    ASSERT_TRUE(script.ok()) << "script: " << test.script << "\n" << script.error->describe();
    EXPECT_EQ(pairs_of(script), test.keys) << "script: " << test.script;
  }
}

struct ErrorCase {
  std::string script;
  // Line and column both count from 1 and point at the start of the bad item, which for a key name
  // is its opening brace.
  size_t line;
  size_t column;
  std::string names;  // a part of the message
};

TEST(KeyScript, RefusesWithPosition) {
  const ErrorCase cases[] = {
      {"ab{Entr}", 1, 3, "{Entr}"},
      {"x\ny\r\n  {Nope}", 3, 3, "{Nope}"},
      {"\xEF\xBB\xBF{Bad}", 1, 1, "{Bad}"},
      {"■■{Ctrl+1}", 1, 3, "{Ctrl+1}"},
      {"{Alt+256}", 1, 1, "{Alt+256}"},
      {"{F11}", 1, 1, "{F11}"},
      {"{F0}", 1, 1, "{F0}"},
      {"{Key:E0:4}", 1, 1, "{Key:E0:4}"},
      {"{Key:G0:48}", 1, 1, "{Key:G0:48}"},
      {"{Enter", 1, 1, "not closed"},
      {"{Enter\n}", 1, 1, "not closed"},
      {"{#never ends", 1, 1, "not closed"},
      {"{}", 1, 1, "{}"},
      {"ok\x01", 1, 3, "U+0001"},
      {"\x7F", 1, 1, "U+007F"},
      {"a\u0085", 1, 2, "U+0085"},
      {"\u20AC", 1, 1, "U+20AC"},
      {"ab\xFF", 1, 3, "UTF-8"},
      {"\xE2\x96", 1, 1, "UTF-8"},
      {"\xC0\xAF", 1, 1, "UTF-8"},
  };
  for (const ErrorCase& test : cases) {
    KeyScript script = parse_key_script(test.script);
    ASSERT_FALSE(script.ok()) << "script: " << test.script;
    EXPECT_EQ(script.error->line, test.line) << "script: " << test.script;
    EXPECT_EQ(script.error->column, test.column) << "script: " << test.script;
    EXPECT_NE(script.error->message.find(test.names), std::string::npos)
        << "script: " << test.script << "\nmessage: " << script.error->message;
    // A refused script gives no keys at all, even when good ones came before the error, as the a
    // and b in ab{Entr}. So half a script cannot be played.
    EXPECT_TRUE(script.keys.empty());
  }
}

TEST(KeyScript, ErrorTextNamesPlace) {
  KeyScript script = parse_key_script("\n{Entr}");
  ASSERT_FALSE(script.ok());
  EXPECT_EQ(script.error->describe(), "line 2, column 1: unknown key name {Entr}");
}

TEST(KeyScript, LoadNamesFileInError) {
  std::istringstream input("ok{Bad}");
  LoadedKeyScript loaded = load_key_script("-", input);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error, "key script standard input, line 1, column 3: unknown key name {Bad}");
  LoadedKeyScript missing = load_key_script("/nonexistent/keys.txt", input);
  EXPECT_EQ(missing.error,
            "cannot read the key script /nonexistent/keys.txt: No such file or directory");
  LoadedKeyScript folder = load_key_script("/", input);
  EXPECT_EQ(folder.error, "cannot read the key script /: Is a directory");
}

}  // namespace
}  // namespace machine::front
