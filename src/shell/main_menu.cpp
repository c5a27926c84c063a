/*
 * Paints the menu from constant texts that carry their own colours, placing each line by an
 * absolute cursor move. Two lines end in a live value, the starting address and the filtered-text
 * setting, which is printed straight after the fixed part and so takes its position and colour
 * from it. Nothing is kept between calls, so every change of a setting needs a full redraw.
 */
#include "shell/main_menu.h"

#include "console/run_tables.h"
#include "console/screen_text.h"
#include "shell/shell_parts.h"
#include "shell/starting_address.h"

namespace folioglyph {
namespace {

// The banner row is 28 cells wide, so from here it covers columns 25 to 52; the box edges start at
// the same column.
constexpr uint8_t BOX_COLUMN = 25;
constexpr uint8_t COMMAND_COLUMN = 16;
// Text-mode attributes hold the background in the high four bits and the foreground in the low
// four: 0x1E is yellow on blue, 0x0F bright white on black.
constexpr uint8_t BANNER_ATTRIBUTE = 0x1E;
constexpr uint8_t KEY_LETTER = 0x0F;
constexpr uint8_t COMMAND_TEXT = 0x0A;
constexpr uint8_t NOTE_TEXT = 0x02;

constexpr auto CLEAR = screen_text(attribute(0x07), ST_CLEAR);
constexpr auto BANNER = screen_text(attribute(BANNER_ATTRIBUTE), " ", glyph(0xB3),
                                    " Folioglyphometer  V1.6 ", glyph(0xB3), " ");

// The highlighted letters here are only display: the keys are matched in the command table and the
// main loop, so a changed letter must be changed there too.
constexpr auto CREATE_LINE = screen_text(attribute(KEY_LETTER), "C", attribute(COMMAND_TEXT),
                                         "reate a hexadecimal image file of a directory");
constexpr auto DIRECTORY_LINE = screen_text(
    attribute(KEY_LETTER), "D", attribute(COMMAND_TEXT), "irectory to a file", attribute(0x0B),
    " (Copy actual directory (", attribute(KEY_LETTER), "\"back up\"", attribute(0x0B), "))");
// The address digits follow in 0x0F.
constexpr auto SET_LINE =
    screen_text(attribute(KEY_LETTER), "S", attribute(COMMAND_TEXT), "et \"starting address\"",
                attribute(NOTE_TEXT), " (reference), ", attribute(0x07), "now ",
                attribute(KEY_LETTER), ST_KEEP_CURSOR);
// "YES" or "NO" follows in 0x0F.
constexpr auto TOGGLE_LINE =
    screen_text(attribute(KEY_LETTER), "T", attribute(COMMAND_TEXT), "oggle ", attribute(NOTE_TEXT),
                "add text (filtered ascii) ", attribute(KEY_LETTER));
constexpr auto YES = screen_text("YES");
constexpr auto NO = screen_text("NO");
constexpr auto VIEW_LINE =
    screen_text(attribute(KEY_LETTER), "V", attribute(COMMAND_TEXT), "iew a file or directory ",
                attribute(NOTE_TEXT), "in Hexadecimal or Text Mode");
constexpr auto REPLACE_LINE =
    screen_text(attribute(KEY_LETTER), "R", attribute(COMMAND_TEXT), "eplace or Restore ",
                attribute(NOTE_TEXT), "a directory (Saved Back Up)");
// The 0x08 set for the version text is the attribute the whole menu leaves behind.
constexpr auto EXIT_LINE =
    screen_text(attribute(COMMAND_TEXT), "e", attribute(KEY_LETTER), "X", attribute(COMMAND_TEXT),
                "it  ", attribute(0x08), "V1.60006");

}  // namespace

void draw_main_menu(ShellParts& parts) {
  ScreenWriter& screen = parts.screen;
  screen.print_text(CLEAR);

  screen.move_to(0, BOX_COLUMN);
  // The runs are drawn in the current attribute. BANNER sets the same one again, so the bottom
  // edge matches the top.
  screen.set_attribute(BANNER_ATTRIBUTE);
  screen.print_runs(top_box_runs);
  screen.move_to(1, BOX_COLUMN);
  screen.print_text(BANNER);
  screen.move_to(2, BOX_COLUMN);
  screen.print_runs(bottom_box_runs);

  screen.move_to(7, COMMAND_COLUMN);
  screen.print_text(CREATE_LINE);
  screen.move_to(9, COMMAND_COLUMN);
  screen.print_text(DIRECTORY_LINE);
  screen.move_to(11, COMMAND_COLUMN);
  screen.print_text(SET_LINE);
  // Must directly follow SET_LINE, since a cursor move in between would part the digits from
  // "now".
  show_running_address(parts);
  screen.move_to(13, COMMAND_COLUMN);
  screen.print_text(TOGGLE_LINE);
  // The two texts differ in length, so data() gives both branches one pointer type.
  screen.print_text(is_set(parts.state.filtered_text_on) ? YES.data() : NO.data());
  screen.move_to(15, COMMAND_COLUMN);
  screen.print_text(VIEW_LINE);
  screen.move_to(17, COMMAND_COLUMN);
  screen.print_text(REPLACE_LINE);
  screen.move_to(19, COMMAND_COLUMN);
  screen.print_text(EXIT_LINE);
}

}  // namespace folioglyph
