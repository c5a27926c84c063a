#pragma once
// The main menu: the banner box, the six commands with their key letters in
// bright white, the starting address and the filtered-text setting. It only
// draws; the main loop reads the key.

namespace folioglyph {

struct ShellParts;

// Draws the whole screen, rows 0 to 19, and leaves the cursor hidden and the
// attribute at 0x08. Showing the address advances the running address by 16;
// the main loop restarts it right after.
void draw_main_menu(ShellParts& parts);

}  // namespace folioglyph
