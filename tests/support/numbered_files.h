#pragma once
// Directories of many numbered files: the fixture of every test that needs a
// directory longer than one block. A file is named PREFIX, its number
// zero-padded to `digits`, then EXTENSION ("F0007.TXT").

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/outside_tools.h"

namespace fixtures {

struct NumberedFiles {
  enum class Order : uint8_t { UP, DOWN };

  std::string directory;  // DOS path, "\\BIG"
  std::string prefix = "F";
  int digits = 4;
  std::string extension = ".TXT";
  int first = 0;
  int count = 0;
  Order order = Order::UP;  // DOWN: from first + count - 1 back to first
  // A file's bytes from its name and number; empty files when not given.
  std::function<std::string(const std::string& name, int number)> contents = {};

  std::string name(int number) const;
  // The numbers in the order the files are added.
  std::vector<int> numbers() const;
  std::string contents_of(int number) const {
    return contents ? contents(name(number), number) : std::string();
  }
};

// The files into the image's directory with one mcopy.
outside::CommandResult mcopy_numbered_files(const std::string& image, const NumberedFiles& files);

// The files through a volume builder (machine::image::VolumeBuilder), one
// add_file each; the failure names the first file refused.
template <typename Builder>
::testing::AssertionResult add_numbered_files(Builder& builder, const NumberedFiles& files) {
  for (int number : files.numbers()) {
    const std::string path = files.directory + "\\" + files.name(number);
    if (!builder.add_file(path, files.contents_of(number)).ok()) {
      return ::testing::AssertionFailure() << "add_file " << path;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace fixtures
