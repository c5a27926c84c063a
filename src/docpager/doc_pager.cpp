/*
 * Takes the two memory blocks once, then opens, reads, lays out, browses and closes each listed
 * document in turn. page_top_ and page_end_ are offsets into the page buffer: the layout sets the
 * limit, the keys move the top by whole rows and show_page draws from it. The ways out of the loop
 * go through exit_program, which closes a document that is still open.
 */
#include "docpager/doc_pager.h"

#include "docpager/page_layout.h"
#include "docpager/page_view.h"

namespace docpager {

DocPager::DocPager(platform::Platform& platform)
    : dos_(platform.dos), bios_(platform.bios), console_(platform.dos, platform.bios) {}

int DocPager::run() {
  if (!take_blocks()) {
    console_.beep();
    console_.print("Not enough memory ");
    return exit_program();
  }
  console_.clear_screen();
  doc_cursor_ = 0;
  for (;;) {
    page_top_ = 0;
    blank_page_buffer(page_buffer_);
    // A document that cannot be opened laid nothing out, so the next name is
    // taken without blanking again.
    do {
      if (!take_next_name(doc_cursor_, doc_name_)) {
        console_.clear_screen();
        return exit_program();
      }
    } while (!open_document());
    if (!read_document()) return exit_program();
    page_end_ = lay_out_document(doc_buffer_, doc_length_, page_buffer_);
    if (browse() == BrowseEnd::LEAVE) {
      console_.clear_screen();
      return exit_program();
    }
    close_document();
  }
}

bool DocPager::take_blocks() {
  // The shrink must come first: DOS normally gives a starting program all free memory, which would
  // leave nothing for the two blocks.
  dos_.resize_memory(dos_.program_segment(), PROGRAM_PARAGRAPHS);
  platform::DosResult<uint16_t> doc_block = dos_.allocate_memory(BLOCK_PARAGRAPHS);
  if (!doc_block.ok()) return false;
  platform::DosResult<uint16_t> page_block = dos_.allocate_memory(BLOCK_PARAGRAPHS);
  if (!page_block.ok()) return false;
  doc_buffer_ = bios_.memory().at(doc_block.value, 0);
  page_buffer_ = bios_.memory().at(page_block.value, 0);
  return true;
}

bool DocPager::open_document() {
  platform::DosResult<uint16_t> opened = dos_.open_file(doc_name_, platform::OpenAccess::READ);
  if (opened.ok()) {
    doc_handle_ = opened.value;
    doc_open_ = FLAG_TRUE;
    return true;
  }
  console_.beep();
  console_.clear_screen();
  console_.print("File not found, ");
  console_.print_quoted(doc_name_);
  console_.new_line();
  console_.new_line();
  console_.print(" <<<< PRESS A KEY >>>>");
  bios_.read_key();
  return false;
}

bool DocPager::read_document() {
  platform::DosResult<uint16_t> read = dos_.read_file(doc_handle_, DOC_READ_MAX, doc_buffer_);
  // An empty file reads successfully with 0 bytes, so the count is tested too. A failure here ends
  // the whole program, unlike a failed open, which moves on to the next name.
  if (read.ok() && read.value != 0) {
    doc_length_ = read.value;
    return true;
  }
  console_.beep();
  console_.new_line();
  console_.new_line();
  console_.print(" Read error or zero length file ");
  console_.print_quoted(doc_name_);
  return false;
}

DocPager::BrowseEnd DocPager::browse() {
  show_page(Redraw::WHOLE_SCREEN);
  for (;;) {
    platform::KeyWord key = bios_.read_key();
    if (key.char_code == ESC_CHARACTER) return BrowseEnd::LEAVE;
    switch (key.scan_code) {
      case SCAN_ENTER:
        return BrowseEnd::NEXT_DOCUMENT;
      case SCAN_PAGE_DOWN:
        // Single steps let each one stop at the limit: with page_top_ at 400, Page Up moves five
        // rows and its other 17 steps do nothing.
        for (uint32_t row = 0; row < WINDOW_ROWS; ++row) row_down();
        break;
      case SCAN_PAGE_UP:
        for (uint32_t row = 0; row < WINDOW_ROWS; ++row) row_up();
        break;
      case SCAN_DOWN:
        row_down();
        break;
      case SCAN_UP:
        row_up();
        break;
      default:
        continue;  // not a command key: no redraw
    }
    show_page(Redraw::WINDOW_AND_STATUS);
  }
}

void DocPager::show_page(Redraw redraw) {
  platform::TextMemory& text_memory = bios_.text_memory(platform::COLOUR_TEXT_SEGMENT);
  if (redraw == Redraw::WHOLE_SCREEN) {
    console_.clear_screen();
    // Drawn once per document, because the name printed over the bar stays the same while
    // browsing.
    draw_status_bar(text_memory);
  }
  draw_window(text_memory, page_buffer_, page_top_);
  bios_.set_cursor_position(0, STATUS_ROW, STATUS_COLUMN);
  console_.print(CURRENT_FILE_TEXT);
  console_.print_quoted(doc_name_);
  console_.new_line();
  console_.print(KEY_HELP_TEXT);
}

void DocPager::row_down() {
  // Both values are multiples of 80, so the top can reach the limit but not pass it: three line
  // feeds give a limit of 480.
  if (page_top_ < page_end_) page_top_ += PAGE_COLUMNS;
}

void DocPager::row_up() {
  if (page_top_ != 0) page_top_ -= PAGE_COLUMNS;
}

void DocPager::close_document() {
  // The flag keeps exit_program from closing a handle again after the loop has already closed it.
  if (doc_open_ == FLAG_CLEAR) return;
  dos_.close_file(doc_handle_);
  doc_open_ = FLAG_CLEAR;
}

int DocPager::exit_program() {
  close_document();
  console_.new_line();
  console_.new_line();
  dos_.terminate(0);
  return 0;
}

}  // namespace docpager
