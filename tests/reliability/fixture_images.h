#pragma once
// The volumes the reliability tests work on, each built once per test run
// and copied for every case:
//
// - DEMO: the built-in demo diskette (folioprep demo): FAT12, our builder,
//   long names, \WORK\DOCS\ARCHIVE\1999, \MANY with 640 files.
// - FAT16: a 5 MiB volume (1 KiB clusters, 128 root entries) made by
//   mkfs.fat and filled by mtools: \SUB with files and long names,
//   \SUB\DEEP, \BIG with 700 entries (two POINTER blocks), \SRC (long
//   names), \DST (its copy with short names only), \LFNS (40 long names),
//   \SHORTS (its copy with short names, half as long) and, made last so
//   that it lies far out, \LATE\ER\STILL; prepared by folioprep pointer.

#include <cstdint>
#include <string>

#include "support/outside_tools.h"

namespace reliability {

// FLOPPY: a 1.44 MB FAT12 volume whose \SHORTS directory takes cluster 682,
// whose FAT entry straddles two FAT sectors; \LFNS holds the same six files
// under long names, in two clusters; \FULL, at cluster 1365 (straddling
// too), has one cluster with no free slot left.
enum class ImageKind : uint8_t { DEMO, FAT16, FLOPPY };

// A fresh copy of the volume at path; false (with a test failure) when it could not be made.
bool copy_fixture(ImageKind kind, const std::string& path);

// The built volume itself, for reading only.
const std::string& fixture_path(ImageKind kind);

const char* fixture_name(ImageKind kind);

}  // namespace reliability
