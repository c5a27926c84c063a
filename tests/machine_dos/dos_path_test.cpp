/*
 * Checks how DOS path text is split into a directory and a name, against drive C with \WORK\DOCS
 * as the current directory. resolved() flattens each outcome, success or error code, into one
 * string, so a table can hold input and expected text side by side. A second test probes the
 * limits on directory and input length.
 */
#include "machine/dos/dos_path.h"

#include <gtest/gtest.h>

#include <string>

namespace machine::dos {
namespace {

using platform::DosError;

DirectoryPath directory_of(std::initializer_list<const char*> names) {
  DirectoryPath directory;
  // The packed name is dereferenced unchecked, so callers must pass valid names without wildcards.
  for (const char* name : names) directory.push_back(*pack_component(name, Wildcards::REFUSED));
  return directory;
}

// "dir|NAME" for a resolved path, "dir|" without a name, "error XX" on failure.
std::string resolved(const char* text, Wildcards wildcards = Wildcards::REFUSED) {
  const auto result = resolve_path(text, 'C', directory_of({"WORK", "DOCS"}), wildcards);
  if (!result.ok()) {
    char code[16];
    std::snprintf(code, sizeof code, "error %02X", static_cast<unsigned>(result.error));
    return code;
  }
  // directory_text gives no leading backslash, so it is added here; the root then reads as "\|".
  std::string text_form(1, '\\');
  text_form.append(directory_text(result.value.directory));
  text_form.push_back('|');
  if (result.value.has_name) text_form += display_name(result.value.name);
  return text_form;
}

// Dots before the last component are folded: ".\sub\..\x" adds SUB, drops it again and leaves X in
// \WORK\DOCS. As the last component they are kept as a name, and climbing above the root is error
// 03.
TEST(DosPath, ResolvesAgainstTheCurrentDirectory) {
  const std::pair<const char*, const char*> cases[] = {
      {"FILE.TXT", "\\WORK\\DOCS|FILE.TXT"},
      {"c:file.txt", "\\WORK\\DOCS|FILE.TXT"},
      {"C:\\FILE.TXT", "\\|FILE.TXT"},
      {"\\a\\b\\c", "\\A\\B|C"},
      {"/a/b/c", "\\A\\B|C"},
      {"..\\x", "\\WORK|X"},
      {"..\\..\\x", "\\|X"},
      {".\\sub\\..\\x", "\\WORK\\DOCS|X"},
      {"\\", "\\|"},
      {"C:", "\\WORK\\DOCS|"},
      {"C:\\A\\", "\\A|"},
      {"..", "\\WORK\\DOCS|.."},
      {"\\.", "\\|."},
      {"sub\\longfilename.text", "\\WORK\\DOCS\\SUB|LONGFILE.TEX"},
      {"my file.txt", "\\WORK\\DOCS|MY FILE.TXT"},
      {"\\..\\x", "error 03"},
      {"..\\..\\..\\x", "error 03"},
      {"A:\\FILE", "error 0F"},
      {"d:file", "error 0F"},
      {"\\a\\\\b", "error 03"},
      {"\\\\server\\x", "error 03"},
      {"\\a+b\\c", "error 03"},
      {"\\*\\c", "error 03"},
      {"*.TXT", "error 03"},
      {"\\x\\a.b.c", "error 03"},
      {"", "\\WORK\\DOCS|"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(resolved(text), expected) << "path \"" << text << "\"";
  }
  // Each star fills the rest of its field with question marks, eight for the name and three for
  // the extension.
  EXPECT_EQ(resolved("\\a\\*.*", Wildcards::ALLOWED), "\\A|????????.???");
}

TEST(DosPath, HoldsDosLengthLimits) {
  // Seven levels of eight characters and their separators: 62 characters.
  std::string deep = "\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG";
  EXPECT_EQ(resolved((deep + "\\FILE").c_str()), deep + "|FILE");
  EXPECT_EQ(resolved((deep + "\\H\\FILE").c_str()), "error 03");  // 64 characters of directory
  EXPECT_EQ(resolved((deep + "\\HH").c_str()), deep + "|HH");     // the name itself may go on

  // The "\." parts lengthen the text without adding a directory level, so only the input limit is
  // tested: exactly MAX_PATH_INPUT_CHARS passes, one more character fails.
  std::string long_text = "\\A";
  while (long_text.size() < MAX_PATH_INPUT_CHARS) long_text += "\\.";
  long_text.resize(MAX_PATH_INPUT_CHARS);
  EXPECT_NE(resolved(long_text.c_str()), "error 03") << long_text;
  EXPECT_EQ(resolved((long_text + "X").c_str()), "error 03");
  EXPECT_EQ(resolve_path(nullptr, 'C', {}, Wildcards::REFUSED).error, DosError::PATH_NOT_FOUND);
}

}  // namespace
}  // namespace machine::dos
