#pragma once
// The recording fake DOS with a small in-memory file table, for docpager:
// open (read-only), read and close of named files, with injectable failures.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support/fake_platform.h"

namespace docpager_test {

class FileTableDos final : public fake::FakeDos {
 public:
  explicit FileTableDos(fake::FakeBios& bios) : fake::FakeDos(bios) {}

  // Files by exact name, as docpager asks for them in the current directory.
  void add_file(const std::string& name, std::string bytes) { files_[name] = std::move(bytes); }
  // Every read of this file fails with GENERAL_FAILURE.
  void fail_reads_of(const std::string& name) { failing_reads_.push_back(name); }
  // Opens of this file fail with ACCESS_DENIED although it exists.
  void deny_open_of(const std::string& name) { denied_opens_.push_back(name); }

  platform::DosResult<uint16_t> open_file(const char* name, platform::OpenAccess access) override;
  platform::DosResult<uint16_t> read_file(uint16_t handle, uint16_t count,
                                          uint8_t* buffer) override;
  platform::DosError close_file(uint16_t handle) override;

  // "open NAME", "read NAME COUNT", "close NAME", in call order.
  const std::vector<std::string>& file_calls() const { return file_calls_; }
  size_t open_handles() const { return open_.size(); }
  size_t most_open_at_once() const { return most_open_at_once_; }

 private:
  struct OpenFile {
    std::string name;
    size_t position = 0;
  };
  static bool listed(const std::vector<std::string>& names, const std::string& name);

  std::map<std::string, std::string> files_;
  std::vector<std::string> failing_reads_;
  std::vector<std::string> denied_opens_;
  std::map<uint16_t, OpenFile> open_;
  uint16_t next_handle_ = 5;
  size_t most_open_at_once_ = 0;
  std::vector<std::string> file_calls_;
};

}  // namespace docpager_test
