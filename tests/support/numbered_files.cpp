/*
 * Builds the names and order of a numbered set of files and copies them into an image with a
 * single mcopy.
 */
#include "support/numbered_files.h"

#include <cstdio>

namespace fixtures {

std::string NumberedFiles::name(int number) const {
  char digits_text[16];
  // The width is a minimum: with 4 digits, 7 becomes 0007 while 12345 keeps all five.
  std::snprintf(digits_text, sizeof digits_text, "%0*d", digits, number);
  return prefix + digits_text + extension;
}

std::vector<int> NumberedFiles::numbers() const {
  std::vector<int> all;
  for (int index = 0; index < count; ++index) {
    // With first 5 and count 3, UP gives 5, 6, 7 and DOWN gives 7, 6, 5.
    all.push_back(order == Order::UP ? first + index : first + count - 1 - index);
  }
  return all;
}

outside::CommandResult mcopy_numbered_files(const std::string& image, const NumberedFiles& files) {
  outside::TempDir host;
  std::vector<std::string> argv = {"mcopy", "-i", image};
  for (int number : files.numbers()) {
    const std::string path = host.file(files.name(number));
    outside::write_file_bytes(path, files.contents_of(number));
    argv.push_back(path);
  }
  argv.push_back(outside::mtools_path(files.directory) + "/");
  return outside::run_command(argv, {{"MTOOLS_SKIP_CHECK", "1"}});
}

}  // namespace fixtures
