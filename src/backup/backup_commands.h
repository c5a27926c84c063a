#pragma once
// The D and C commands: a directory's bytes saved to a file, raw (the
// back-up file that REPLACE and RESTORE write back) or as hex lines (the hex
// image file, for reading and printing).

namespace folioglyph {

struct BackupParts;

// D: "Copy a Directory to a File (Un-Modified BU)".
void backup_command(BackupParts& parts);
// C: "Create a Hexadecimal Image File of a Directory".
void hex_image_command(BackupParts& parts);

}  // namespace folioglyph
