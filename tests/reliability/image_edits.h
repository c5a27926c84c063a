#pragma once
// Small edits that spoil an image file on purpose: bytes written over it at
// an offset, and a FAT12 link set in every FAT copy.

#include <string>

#include "reliability/volume_facts.h"

namespace reliability {

// False when the image cannot be read or written, or the bytes pass its end.
bool poke(const std::string& image, size_t offset, const Bytes& bytes);
// FAT12 volumes only (false otherwise).
bool set_fat_link(const std::string& image, uint32_t cluster, uint32_t link);

}  // namespace reliability
