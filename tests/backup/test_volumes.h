#pragma once
// The volumes of the D and C runs, made by the outside tools (mkfs.fat,
// mtools) and folioprep, and poked where no tool writes:
//
// floppy: 1.44 MB FAT12, 224 root entries, clusters of 512 bytes.
//   \OUT                   where the outputs go (the runs start there)
//   \WORK                  three files with long names, the second deleted,
//                          and an entry after the end entry
//   \WORK\DOCS\ARCHIVE     three levels
//   \BIG                   3,003 entries (more than 60,000 bytes); the 700th
//                          is the directory INNER, holding A.TXT
// fat16: 16 MB FAT16, 512 root entries.
//   \OUT, \MANY with 2,500 files

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "backup/fat_image_reader.h"
#include "backup/folioglyph_runner.h"
#include "support/numbered_files.h"
#include "support/outside_tools.h"

namespace volumes {

inline const std::vector<outside::EnvironmentVariable> MTOOLS_ENVIRONMENT = {
    {"MTOOLS_SKIP_CHECK", "1"}};

inline ::testing::AssertionResult ran(const outside::CommandResult& result, const char* what) {
  if (result.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << what << ": " << result.output();
}

// Copies count empty host files named prefix0001.DAT ... into the directory,
// in that order, with one mcopy.
inline ::testing::AssertionResult add_empty_files(const std::string& image,
                                                  const std::string& directory,
                                                  const std::string& prefix, int first, int count) {
  fixtures::NumberedFiles files{.directory = directory,
                                .prefix = prefix,
                                .extension = ".DAT",
                                .first = first,
                                .count = count};
  return ran(fixtures::mcopy_numbered_files(image, files), "mcopy");
}

inline ::testing::AssertionResult build_floppy(const std::string& image) {
  if (auto made = ran(outside::mkfs_fat(image, 1440, {"-F", "12"}), "mkfs.fat"); !made) return made;
  for (const char* directory :
       {"\\OUT", "\\WORK", "\\WORK\\DOCS", "\\WORK\\DOCS\\ARCHIVE", "\\BIG"}) {
    if (auto made = ran(outside::mmd(image, directory), "mmd"); !made) return made;
  }
  outside::TempDir host;
  for (int i = 1; i <= 3; ++i) {
    std::string name = host.file("Long name " + std::to_string(i) + ".txt");
    outside::write_file_bytes(name, "file " + std::to_string(i) + "\r\n");
    if (auto copied =
            ran(outside::mcopy_in(image, name, "\\WORK\\Long name " + std::to_string(i) + ".txt"),
                "mcopy");
        !copied) {
      return copied;
    }
  }
  if (auto deleted = ran(outside::run_command({"mdel", "-i", image, "::/WORK/Long name 2.txt"},
                                              MTOOLS_ENVIRONMENT),
                         "mdel");
      !deleted) {
    return deleted;
  }
  // The 700th entry of \BIG: "." and "..", 697 files, then INNER.
  if (auto added = add_empty_files(image, "\\BIG", "F", 1, 697); !added) return added;
  if (auto made = ran(outside::mmd(image, "\\BIG\\INNER"), "mmd"); !made) return made;
  if (auto added = add_empty_files(image, "\\BIG", "G", 1, 2303); !added) return added;
  std::string text = host.file("a.txt");
  outside::write_file_bytes(text, "inner\r\n");
  if (auto copied = ran(outside::mcopy_in(image, text, "\\BIG\\INNER\\A.TXT"), "mcopy"); !copied) {
    return copied;
  }

  // An entry behind the end entry, in the last slot of \WORK's first
  // cluster: an empty file, so that fsck.fat (which reads on) finds it sound.
  std::optional<fat_image::Image> read = fat_image::Image::load(image);
  if (!read) return ::testing::AssertionFailure() << "cannot read " << image;
  std::optional<fat_image::RawEntry> work = read->entry("\\", "WORK");
  if (!work) return ::testing::AssertionFailure() << "no \\WORK";
  std::vector<uint8_t>& bytes = read->bytes();
  size_t slot = read->cluster_offset(work->start_cluster) + read->cluster_bytes() - 32;
  if (bytes[slot] != 0) return ::testing::AssertionFailure() << "\\WORK's last slot is used";
  const char after_end[] = "AFTEREND BIN";
  std::copy(after_end, after_end + 11, bytes.begin() + static_cast<long>(slot));
  bytes[slot + 11] = 0x20;
  if (!outside::write_file_bytes(image, bytes)) return ::testing::AssertionFailure() << "write";
  return runner::install_pointer(image);
}

inline ::testing::AssertionResult build_fat16(const std::string& image) {
  if (auto made = ran(outside::mkfs_fat(image, 16384, {"-F", "16"}), "mkfs.fat"); !made)
    return made;
  for (const char* directory : {"\\OUT", "\\MANY"}) {
    if (auto made = ran(outside::mmd(image, directory), "mmd"); !made) return made;
  }
  if (auto added = add_empty_files(image, "\\MANY", "M", 1, 2500); !added) return added;
  return runner::install_pointer(image);
}

// The templates, built once per test program; each test copies one.
class Templates {
 public:
  static Templates& get() {
    static Templates templates;
    return templates;
  }
  const std::string& floppy() const { return floppy_; }
  const std::string& fat16() const { return fat16_; }
  ::testing::AssertionResult built() const { return built_; }

 private:
  Templates() : floppy_(dir_.file("floppy.img")), fat16_(dir_.file("fat16.img")) {
    built_ = runner::binaries_built();
    if (built_) built_ = build_floppy(floppy_);
    if (built_) built_ = build_fat16(fat16_);
  }
  outside::TempDir dir_;
  std::string floppy_;
  std::string fat16_;
  ::testing::AssertionResult built_ = ::testing::AssertionSuccess();
};

}  // namespace volumes
