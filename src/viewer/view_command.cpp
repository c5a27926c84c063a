#include "viewer/view_command.h"

#include <array>

#include "console/screen_text.h"
#include "shared/abort.h"
#include "viewer/view_feeds.h"
#include "viewer/viewer_parts.h"

namespace folioglyph {
namespace {

constexpr uint8_t KEY_TEXT = 0x0F;
constexpr uint8_t MENU_TEXT = 0x03;

// A text that goes on in the next one keeps the cursor with the writer, so
// that the next one's new lines start from the writer's row.

constexpr auto MENU_HEAD = screen_text(
    attribute(0x07), ST_CLEAR, attribute(0x20),
    " View a File or Directory in Hexadecimal Mode (File also Text Mode) ", ST_NEWLINE, ST_NEWLINE,
    attribute(0x0D),
    "Note: \"Long line\" text will be wrapped (NOT word wrapped) at the 80th column", ST_NEWLINE,
    ST_NEWLINE, attribute(0x07), "Note: Filtered Ascii will ", ST_KEEP_CURSOR);
constexpr auto MENU_NOT = screen_text("NOT ", ST_KEEP_CURSOR);
constexpr auto MENU_CHOICES =
    screen_text("be added in Hexadecimal Mode", ST_NEWLINE, ST_NEWLINE, attribute(KEY_TEXT), " 1. ",
                attribute(MENU_TEXT), "View a", attribute(0x0E), " directory", attribute(MENU_TEXT),
                " in hexadecimal mode", ST_NEWLINE, ST_NEWLINE, attribute(KEY_TEXT), " 2. ",
                attribute(MENU_TEXT), "View a", attribute(0x0A), " file", attribute(MENU_TEXT),
                " in hexadecimal mode", ST_NEWLINE, ST_NEWLINE, attribute(KEY_TEXT), " 3. ",
                attribute(MENU_TEXT), "View a", attribute(0x0A), " file", attribute(MENU_TEXT),
                " in text mode", ST_NEWLINE, ST_NEWLINE, attribute(KEY_TEXT), " Esc ",
                attribute(MENU_TEXT), " Aborts to main menu");

constexpr auto DIRECTORY_TITLE = screen_text(attribute(0x07), ST_CLEAR, attribute(0x2F),
                                             " View a Directory in ", ST_KEEP_CURSOR);
constexpr auto FILE_TITLE =
    screen_text(attribute(0x07), ST_CLEAR, attribute(0x2F), " View a File in ", ST_KEEP_CURSOR);
// The prompts that follow begin with new lines of their own.
constexpr auto HEX_TITLE = screen_text("Hexadecimal Mode ", ST_NEWLINE, ST_NEWLINE, ST_KEEP_CURSOR);
constexpr auto TEXT_TITLE = screen_text("Text Mode ", ST_NEWLINE, ST_NEWLINE, ST_KEEP_CURSOR);

void draw_view_menu(ViewerParts& parts) {
  ScreenWriter& screen = parts.screen;
  screen.print_text(MENU_HEAD);
  if (!is_set(parts.state.filtered_text_on)) screen.print_text(MENU_NOT);
  // Ends without keeping the cursor: it is hidden.
  screen.print_text(MENU_CHOICES);
}

// The three choices fall through into one another: a directory is always
// viewed in hexadecimal mode.
void view_directory(ViewerParts& parts);
void view_file_in_hex(ViewerParts& parts);

// One of the three views, entered with the parts it runs on.
using ViewEntry = void (*)(ViewerParts& parts);

struct ViewChoice {
  uint8_t key;
  ViewEntry entry;
};

constexpr std::array<ViewChoice, 3> view_choices = {{
    {'1', view_directory},
    {'2', view_file_in_hex},
    {'3', run_view},
}};

void view_directory(ViewerParts& parts) {
  parts.command_state.directory_mode = FLAG_TRUE;
  view_file_in_hex(parts);
}

void view_file_in_hex(ViewerParts& parts) {
  parts.command_state.hex_mode = FLAG_TRUE;
  run_view(parts);
}

// Keys until 1, 2 or 3; Esc goes back to the main menu.
ViewEntry read_view_choice(ViewerParts& parts) {
  for (;;) {
    KeyResult key = parts.keys.read_menu_key();
    if (key.kind == KeyKind::KEY_ESCAPE) abort_to_main_loop();
    if (key.kind != KeyKind::KEY_CHAR) continue;
    for (const ViewChoice& choice : view_choices) {
      if (choice.key == key.char_code) return choice.entry;
    }
  }
}

}  // namespace

void page_through(CommandState& state, ViewBuffer& buffer, ViewPager& pager, ViewFeed& feed) {
  for (;;) {
    if (feed.fill(buffer) == FillResult::INPUT_ENDED) {
      state.input_exhausted = FLAG_TRUE;
      buffer.blank_past_content();
    }
    if (pager.run_pager() == PagerResult::PAGER_ESCAPE) return;
    buffer.shift_view_buffer();
  }
}

void view_command(ViewerParts& parts) {
  for (;;) {
    // A fresh start for every view: the previous input closed, the POINTER
    // entry restored, text_buffer blank, the address back at its start.
    parts.reset.reset_command_state();
    draw_view_menu(parts);
    read_view_choice(parts)(parts);
  }
}

void run_view(ViewerParts& parts) {
  CommandState& state = parts.command_state;
  ScreenWriter& screen = parts.screen;
  screen.print_text(is_set(state.directory_mode) ? DIRECTORY_TITLE.data() : FILE_TITLE.data());
  screen.print_text(is_set(state.hex_mode) ? HEX_TITLE.data() : TEXT_TITLE.data());

  if (is_set(state.directory_mode)) {
    // Loads the directory's first block (the whole root directory as its
    // one and last block).
    parts.dir_walk.ask_target_directory();
  } else {
    parts.input_source.open_input();
    parts.input_source.read_block();
  }
  state.window_top = 0;
  parts.blocks.text_fill = 0;

  if (is_set(state.hex_mode)) {
    HexLineFeed feed(parts.blocks, state, parts.output_pump, parts.hex_line, screen);
    page_through(state, parts.view_buffer, parts.view_pager, feed);
  } else {
    FileTextFeed feed(parts.blocks, state, parts.input_source, screen);
    page_through(state, parts.view_buffer, parts.view_pager, feed);
  }
}

}  // namespace folioglyph
