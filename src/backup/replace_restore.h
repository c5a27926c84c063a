#pragma once
// Main-menu key R: a saved back-up written over the live sub-directory it
// came from, either unchanged (REPLACE) or with the live start clusters
// merged in first (RESTORE).

namespace folioglyph {

struct BackupParts;

// The choice screen: 1 runs RESTORE, 2 REPLACE, Esc goes back to the main
// menu; other keys do nothing.
void replace_restore_command(BackupParts& parts);
// REPLACE: asks for the back-up file and the target, refuses the root and a
// target without clusters, and writes the back-up unchanged over the target.
void replace_command(BackupParts& parts);

}  // namespace folioglyph
