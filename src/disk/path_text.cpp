#include "disk/path_text.h"

#include <cstring>

#include "platform/dos.h"
#include "shared/to_upper.h"

namespace folioglyph {
namespace {

constexpr char BACKSLASH = '\\';
constexpr char COLON = ':';
constexpr char DOT = '.';
constexpr uint8_t BLANK = ' ';
constexpr uint8_t TAB = '\t';
constexpr char ALL_ENTRIES[] = "*.*";
// The drive letter and ":" that begin a line naming a drive.
constexpr uint16_t TYPED_DRIVE_LENGTH = 2;
// What DOS 47h fills: its terminator must lie within these bytes (and so
// within the 74 that follow the drive prefix).
constexpr size_t CURRENT_DIRECTORY_TEXT_BYTES = platform::CURRENT_DIRECTORY_BYTES;

const uint8_t* skip_typed_drive(const uint8_t* line) {
  return line[0] != 0 && line[1] == COLON ? line + TYPED_DRIVE_LENGTH : line;
}

// Appends to complete_path one character at a time; false when it would
// grow past its characters.
class PathBuilder {
 public:
  explicit PathBuilder(CompletePath& path) : path_(path) {}
  bool append(char character) {
    if (length_ >= COMPLETE_PATH_CHARACTERS) return false;
    path_[length_++] = character;
    return true;
  }
  bool append(const char* text) {
    for (; *text != 0; ++text) {
      if (!append(*text)) return false;
    }
    return true;
  }
  char last() const { return length_ == 0 ? 0 : path_[length_ - 1]; }

 private:
  CompletePath& path_;
  uint16_t length_ = 0;
};

PathBuild build_path(const uint8_t* line, char drive_letter, const char* current_directory,
                     CompletePath& complete_path) {
  PathBuilder path(complete_path);
  path.append(drive_letter);
  path.append(COLON);
  // A typed drive letter is dropped, whatever it is: the current drive is used.
  const char* rest = reinterpret_cast<const char*>(skip_typed_drive(line));
  if (*rest != BACKSLASH) {
    path.append(BACKSLASH);
    if (std::memchr(current_directory, 0, CURRENT_DIRECTORY_TEXT_BYTES) == nullptr) {
      return PathBuild::FORMAT_ERROR;
    }
    if (!path.append(current_directory)) return PathBuild::FORMAT_ERROR;
    // Only the root's empty text leaves a backslash last.
    if (path.last() != BACKSLASH && !path.append(BACKSLASH)) return PathBuild::FORMAT_ERROR;
  }
  return path.append(rest) ? PathBuild::BUILT : PathBuild::FORMAT_ERROR;
}

}  // namespace

void upper_case_text(char* text) {
  for (; *text != 0; ++text) *text = static_cast<char>(to_upper(static_cast<uint8_t>(*text)));
}

void clean_path_line(uint8_t* line) {
  uint8_t* kept = line;
  for (const uint8_t* next = line; *next != 0; ++next) {
    if (*next == BLANK || *next == TAB) continue;
    *kept++ = to_upper(*next);
  }
  *kept = 0;
}

bool path_is_relative(const uint8_t* line) {
  return *skip_typed_drive(line) != BACKSLASH;
}

PathBuild build_complete_path(const uint8_t* line, char drive_letter, const char* current_directory,
                              CompletePath& complete_path) {
  complete_path.fill(0);
  if (build_path(line, drive_letter, current_directory, complete_path) == PathBuild::FORMAT_ERROR) {
    complete_path.fill(0);
    return PathBuild::FORMAT_ERROR;
  }
  upper_case_text(complete_path.data());
  return PathBuild::BUILT;
}

uint16_t pack_path_component(const char* path, uint16_t cursor, PackingArea& packing) {
  packing.fill(BLANK);
  uint8_t position = 0;
  for (;;) {
    char character = path[cursor++];
    if (character == 0 || character == BACKSLASH) return cursor;
    if (character == DOT) {
      position = EXTENSION_POSITION;
    } else if (position < PACKING_POSITIONS) {
      packing[position++] = static_cast<uint8_t>(character);
    }
  }
}

void build_find_pattern(const uint8_t* line, FindPattern& find_pattern) {
  find_pattern.fill(0);
  size_t length = 0;
  auto append = [&](char character) {
    if (length + 1 < FIND_PATTERN_BYTES) find_pattern[length++] = character;
  };
  for (const uint8_t* next = line; *next != 0; ++next) append(static_cast<char>(*next));
  // A line that names the current directory (nothing, or only a drive) gets
  // no backslash: "\*.*" or "C:\*.*" would count the root instead of the
  // target, and RESTORE relies on the count.
  bool names_current_directory = *skip_typed_drive(line) == 0;
  if (!names_current_directory && find_pattern[length - 1] != BACKSLASH) append(BACKSLASH);
  for (const char* next = ALL_ENTRIES; *next != 0; ++next) append(*next);
}

}  // namespace folioglyph
