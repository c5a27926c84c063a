#pragma once
// One run of docpager: the two memory blocks, the walk through DOC_LIST, the
// browse loop and the exit path.

#include <cstddef>
#include <cstdint>

#include "docpager/doc_list.h"
#include "docpager/dos_console.h"
#include "platform/platform.h"

namespace docpager {

constexpr uint8_t FLAG_TRUE = 0x28;
constexpr uint8_t FLAG_CLEAR = 0x00;

// What DOS keeps of the program itself after the start-up shrink: its PSP,
// code, data and stack.
constexpr uint16_t PROGRAM_PARAGRAPHS = 0x0100;
constexpr uint16_t BLOCK_PARAGRAPHS = 0x1000;  // 64 KiB

// Keys: Esc by its character code, the others by scan code only.
constexpr uint8_t ESC_CHARACTER = 0x1B;
constexpr uint8_t SCAN_ENTER = 0x1C;
constexpr uint8_t SCAN_PAGE_DOWN = 0x51;
constexpr uint8_t SCAN_PAGE_UP = 0x49;
constexpr uint8_t SCAN_DOWN = 0x50;
constexpr uint8_t SCAN_UP = 0x48;

class DocPager {
 public:
  explicit DocPager(platform::Platform& platform);

  // Runs the whole program; returns the exit code given to DOS terminate.
  int run();

 private:
  enum class BrowseEnd : uint8_t { NEXT_DOCUMENT, LEAVE };
  enum class Redraw : uint8_t { WHOLE_SCREEN, WINDOW_AND_STATUS };

  // Shrinks the program's memory and takes doc_buffer and page_buffer.
  // Returns false when DOS cannot give both.
  bool take_blocks();
  // Opens doc_name read-only; on failure shows the "File not found" screen
  // and waits for a key.
  bool open_document();
  // Reads the open document into doc_buffer with one read; on failure or an
  // empty file shows the read-error message below what is on the screen.
  bool read_document();
  BrowseEnd browse();
  void show_page(Redraw redraw);
  void row_down();
  void row_up();
  void close_document();
  // Closes the document if open, two CR LF pairs, DOS terminate with 0.
  int exit_program();

  platform::Dos& dos_;
  platform::Bios& bios_;
  DosConsole console_;

  uint8_t* doc_buffer_ = nullptr;
  uint8_t* page_buffer_ = nullptr;
  size_t doc_cursor_ = 0;
  char doc_name_[DOC_NAME_BYTES] = {};
  uint16_t doc_handle_ = 0;
  uint8_t doc_open_ = FLAG_CLEAR;
  uint16_t doc_length_ = 0;
  uint32_t page_top_ = 0;
  uint32_t page_end_ = 0;
};

}  // namespace docpager
