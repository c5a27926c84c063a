/*
 * Formats a diskette in memory, fills it through a VolumeBuilder and installs the POINTER file
 * last. add_contents lists the contents as steps on a DemoSteps, which remembers the first failure
 * and lets the later steps run, so build_demo_volume checks once at the end. Each directory is
 * added before what goes in it. Texts and noise come from fixed inputs, which keeps their bytes
 * the same on each build.
 */
#include "machine/prep/demo_volume.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "machine/fat/bytes.h"
#include "machine/fat/directory_entry.h"
#include "machine/image/volume_builder.h"
#include "machine/prep/embedded_documents.h"
#include "machine/prep/pointer_prep.h"

namespace machine::prep {
namespace {

// Each repeat adds 256 bytes, 0 to 255 in order; 4 repeats make 1024.
std::vector<uint8_t> every_byte_value(size_t repeats) {
  std::vector<uint8_t> bytes;
  for (size_t r = 0; r < repeats; ++r) {
    for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<uint8_t>(value));
  }
  return bytes;
}

// A fixed pseudo-random sequence, so that the volume is the same every time.
std::vector<uint8_t> noise(size_t length, uint32_t seed) {
  std::vector<uint8_t> bytes(length);
  uint32_t state = seed;
  for (uint8_t& byte : bytes) {
    // The arithmetic wraps at 32 bits, and the top byte is used because the low bits of such a
    // sequence repeat quickly. Seed 7 gives the state 1025555898, so the first byte is 61.
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return bytes;
}

// The last width decimal digits of number, leading zeros included.
void put_decimal(char* out, uint32_t number, size_t width) {
  // Digits are written from the right and no terminator is added: 64 in width 4 gives 0064, while
  // 12345 would lose its first digit and give 2345.
  for (size_t at = width; at > 0; --at, number /= 10)
    out[at - 1] = static_cast<char>('0' + number % 10);
}

// "WHAT line 001: the quick brown fox ..." and CR LF, count lines from 1.
std::string numbered_lines(const char* what, int count) {
  static constexpr std::string_view REST = ": the quick brown fox jumps over the lazy dog\r\n";
  std::string text;
  char number[3];
  for (int i = 1; i <= count; ++i) {
    put_decimal(number, static_cast<uint32_t>(i), sizeof number);
    text.append(what).append(" line ").append(number, sizeof number).append(REST);
  }
  return text;
}

// A sub-directory's first slot after "." and "..".
constexpr uint32_t FIRST_FREE_SLOT = 2;

// The short entry of an empty file (no chain) named by its 11 packed bytes.
image::DirectorySlot empty_file_entry(const char* name11) {
  // Zeroed first: start cluster 0 and size 0 are how FAT marks a file without data.
  image::DirectorySlot entry{};
  std::memcpy(entry.data() + fat::DIR_NAME, name11, fat::DIR_NAME_BYTES);
  entry[fat::DIR_ATTRIBUTE] = fat::ATTR_ARCHIVE;
  fat::store_u16(entry.data(), fat::DIR_TIME, fat::pack_dos_time(image::DEFAULT_TIMESTAMP));
  fat::store_u16(entry.data(), fat::DIR_DATE, fat::pack_dos_date(image::DEFAULT_TIMESTAMP));
  return entry;
}

// Every step either works or names what failed.
class DemoSteps {
 public:
  explicit DemoSteps(image::VolumeBuilder& builder) : builder_(builder) {}

  void directory(const char* path) { note(builder_.make_directory(path).ok(), path); }
  void file(const char* path, const std::vector<uint8_t>& bytes) {
    note(builder_.add_file(path, bytes).ok(), path);
  }
  void file(const char* path, const std::string& text) {
    note(builder_.add_file(path, std::string_view(text)).ok(), path);
  }
  void file_with_attributes(const char* path, const std::string& text, uint8_t attributes) {
    image::EntryOptions options;
    options.attributes = attributes;
    note(builder_.add_file(path, std::string_view(text), options).ok(), path);
  }
  void deleted(const char* path) { note(builder_.delete_entry(path).ok(), path); }
  void raw_slots(const char* directory, uint32_t first_slot,
                 const std::vector<image::DirectorySlot>& slots) {
    note(builder_.write_raw_slots(directory, first_slot, slots).ok(), directory);
  }
  void label(const char* text) { note(builder_.add_volume_label(text).ok(), text); }

  const std::string& first_failure() const { return failure_; }

 private:
  // Only the first failure is kept, since later ones may just follow from it: a directory that
  // could not be made fails its files too.
  void note(bool ok, const char* what) {
    if (!ok && failure_.empty()) failure_ = std::string("demo volume: cannot add ") + what;
  }
  image::VolumeBuilder& builder_;
  std::string failure_;
};

void add_contents(DemoSteps& add) {
  add.label("FOLIODEMO");
  for (const EmbeddedDocument& document : embedded_documents()) {
    add.file((std::string("\\") + document.name).c_str(),
             std::vector<uint8_t>(document.bytes, document.bytes + document.size_bytes));
  }

  add.directory("\\WORK");
  add.file("\\WORK\\TODO.TXT", std::string("Back up \\WORK before tidying it.\r\n"
                                           "Check the long names in \\WORK\\DOCS.\r\n"));
  add.file("\\WORK\\Project notes.txt", numbered_lines("notes", 40));
  add.file("\\WORK\\Budget 2026.csv", std::string("item;amount\r\npaper;12\r\ntoner;85\r\n"));
  // Added and then deleted, so that a deleted entry is left in \WORK.
  add.file("\\WORK\\OLDPLAN.TXT", numbered_lines("old plan", 5));
  add.deleted("\\WORK\\OLDPLAN.TXT");

  add.directory("\\WORK\\DOCS");
  add.file("\\WORK\\DOCS\\LETTER.TXT", numbered_lines("letter", 12));
  add.file("\\WORK\\DOCS\\Letter to the bank.txt", numbered_lines("bank", 30));
  add.file("\\WORK\\DOCS\\Minutes of the March meeting.txt", numbered_lines("minutes", 60));
  add.directory("\\WORK\\DOCS\\ARCHIVE");
  add.directory(DEMO_DEEP_DIRECTORY);
  add.file("\\WORK\\DOCS\\ARCHIVE\\1999\\NOTES.TXT", numbered_lines("1999 notes", 8));
  add.file("\\WORK\\DOCS\\ARCHIVE\\1999\\Year end summary.txt", numbered_lines("summary", 20));

  add.directory("\\PHOTOS");
  add.directory("\\PHOTOS\\Summer holiday");
  add.file("\\PHOTOS\\Summer holiday\\Beach at noon.bmp", noise(3000, 7));
  add.file("\\PHOTOS\\Summer holiday\\Harbour lights.bmp", noise(2000, 11));
  add.file("\\PHOTOS\\INDEX.TXT", std::string("Beach at noon\r\nHarbour lights\r\n"));

  add.directory("\\BIN");
  add.file("\\BIN\\BYTES.BIN", every_byte_value(4));
  add.file("\\BIN\\RANDOM.DAT", noise(20000, 3));
  add.file("\\BIN\\EMPTY.DAT", std::vector<uint8_t>{});
  add.file_with_attributes("\\BIN\\KEEP.TXT", "read-only\r\n",
                           fat::ATTR_READ_ONLY | fat::ATTR_ARCHIVE);

  // More entries than one 19200-byte POINTER block holds: the empty files as
  // raw slots written at once (adding each by name would scan the whole
  // directory every time), then a few with data.
  add.directory(DEMO_LARGE_DIRECTORY);
  // Of the 640 numbers the 10 multiples of 64 are left for files with data, so 630 empty entries
  // go in here. With . and .. the directory comes to at least 642 entries of 32 bytes, 20544 bytes
  // against 19200.
  std::vector<image::DirectorySlot> empty_files;
  // The packed form has no dot and pads with spaces; only the four digits after F change, so 65
  // becomes F0065   TXT.
  char name[] = "F0000   TXT";
  for (uint32_t i = 1; i <= DEMO_LARGE_DIRECTORY_FILES; ++i) {
    if (i % 64 == 0) continue;
    put_decimal(name + 1, i, 4);
    empty_files.push_back(empty_file_entry(name));
  }
  // The entries take slots 2 to 631, leaving . and .. in slots 0 and 1.
  add.raw_slots(DEMO_LARGE_DIRECTORY, FIRST_FREE_SLOT, empty_files);
  char path[32];
  for (uint32_t i = 64; i <= DEMO_LARGE_DIRECTORY_FILES; i += 64) {
    // The directory is spelled out here and must match DEMO_LARGE_DIRECTORY. A path such as
    // \MANY\F0064.TXT takes 15 characters and the terminator out of the 32.
    std::snprintf(path, sizeof path, "\\MANY\\F%04u.TXT", i);
    add.file(path, numbered_lines("many", 1));
  }
}

}  // namespace

fat::Result<fat::MemoryDevice> build_demo_volume() {
  auto layout = image::floppy_layout(image::Floppy::SIZE_1440K);
  if (!layout) return layout.failure();
  fat::MemoryDevice disk(layout->bytes_per_sector, layout->total_sectors);
  {
    // The builder works on disk by reference, so it lives in a block that ends before disk is
    // returned.
    auto builder = image::VolumeBuilder::format(disk, *layout);
    if (!builder) return builder.failure();
    DemoSteps steps(*builder);
    add_contents(steps);
    if (!steps.first_failure().empty()) return fat::fail(steps.first_failure());
    // Last, because install_pointer takes its default size from the largest sub-directory, which
    // is \MANY, and that has to be complete.
    auto pointer = install_pointer(builder->volume(), {});
    if (!pointer) return pointer.failure();
  }
  return disk;
}

}  // namespace machine::prep
