#pragma once
// folioglyph's failure messages as the screen shows them (trailing blanks
// left off, since a trace row is searched for them).

#include <optional>
#include <string>
#include <vector>

#include "reliability/program_run.h"

namespace reliability::message {

inline const std::string READ_SECTOR = "ERROR Reading a Logical Sector.";
inline const std::string WRITE_POINTER_SECTOR =
    "ERROR Writing \"Pointer\" sector in root directory";
inline const std::string POINTER_NOT_IN_ROOT =
    "\"POINTER\" file isn`t in the root directory (current drive)";
inline const std::string POINTER_READ = "ERROR, Reading a sub-directory via \"POINTER\"";
inline const std::string POINTER_ENTRY_NOT_FOUND =
    " Unable to locate root directory entry sector for \"POINTER\"!!!";
inline const std::string CANNOT_REPAIR =
    "\"POINTER\" file doesn`t begin with its signature and can`t be repaired safely";
inline const std::string SECTOR_SIZE =
    "Current Drive doesn't use the standard 512 bytes per sector";
inline const std::string ROOT_SIZE = "Current Drive's root directory size is not supported";
inline const std::string CREATE_FAILED = "ERROR Writing file (path or other pblm)";
inline const std::string WRITE_FILE = "ERROR Writing File";
inline const std::string ROOT_REFUSED = "Creating file in root dir (current drive) NOT allowed";
inline const std::string NOT_LOCATED = "Did NOT located the directory you wanted";
inline const std::string FORMAT_ERROR = "Error in the format";
inline const std::string FILE_NOT_FOUND = "ERROR, file NOT found";
inline const std::string READ_FILE = "ERROR Reading file (aborted)";
inline const std::string ACCESS_DENIED = " Access Denied (Read Only or other reason?)";
inline const std::string DESTINATION_READ = "Error Reading destination \"target\" directory";
inline const std::string OVERWRITE = "Error, can't OverWrite sub-directory";
inline const std::string NOTHING_WRITTEN =
    "ERROR: Could NOT \"Replace/Restore\" sub-directory (may be Read Only?)";
inline const std::string UNFOUND_IN_FILE =
    "A file/s or dir/s in \"target\" dir unfound in file (aborting)";
inline const std::string TOO_LONG = "Sorry, the directory is too long (exceeds buffer)";
inline const std::string NO_CLUSTERS =
    "\"Target\" has no clusters to overwrite (NOT a sub-directory)";
inline const std::string PRESS_ANY_KEY = " PRESS ANY KEY";
inline const std::string MENU_TITLE = "Folioglyphometer  V1.6";

// Every message above but the key prompt and the menu title.
const std::vector<std::string>& failure_messages();

// The failure messages a run showed, in the order of their first showing.
std::vector<std::string> shown_failures(const ProgramRun& run);

// The index of the first traced screen that shows the text, or none.
std::optional<size_t> first_screen_showing(const ProgramRun& run, const std::string& text);

}  // namespace reliability::message
