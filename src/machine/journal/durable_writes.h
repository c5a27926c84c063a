#pragma once
// The two steps every file of the journal's format is made to last by: the
// whole of a write, however the kernel splits it, and the folder's sync that
// makes a new name last.

#include <cstddef>
#include <cstdint>
#include <string>

namespace machine::journal {

// Writes every byte (retrying after a signal); false on a failure, errno telling why.
bool write_all(int descriptor, const uint8_t* bytes, size_t length);
// Syncs the folder that holds path (a new file's name lasts only then).
void sync_folder_of(const std::string& path);

}  // namespace machine::journal
