#pragma once
// One docpager run on the recording fake PC with an in-memory current directory.

#include <string>
#include <vector>

#include "docpager/docpager.h"
#include "file_table_dos.h"
#include "support/fake_platform.h"
#include "support/recording_bios.h"

namespace docpager_test {

using fake::ScreenAtWait;

struct DocpagerRun {
  fake::FakeBios bios;
  FileTableDos dos{bios};
  fake::WaitRecordingBios recording{bios};
  platform::Platform platform{dos, recording};
  int exit_code = -1;

  // Queues the keys and runs the program to its end.
  void run(const std::vector<platform::KeyWord>& keys) {
    bios.push_keys(keys);
    exit_code = docpager::run(platform);
  }
  const std::vector<ScreenAtWait>& waits() const { return recording.waits(); }
  ScreenAtWait final_screen() const { return recording.snapshot(); }
};

// Joins lines with CR LF after each.
inline std::string dos_text(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace docpager_test
