#pragma once
// The text video memory as the programs write it: cells of (character,
// attribute) byte pairs, row after row, 80 cells a row. The class is concrete
// and inline on purpose: every character on the screen goes through it.

#include <cstdint>
#include <cstring>

namespace platform {

constexpr uint16_t SCREEN_ROWS = 25;
constexpr uint16_t SCREEN_COLUMNS = 80;
constexpr uint16_t SCREEN_CELLS = SCREEN_ROWS * SCREEN_COLUMNS;
constexpr uint16_t COLOUR_TEXT_SEGMENT = 0xB800;
constexpr uint16_t MONO_TEXT_SEGMENT = 0xB000;

class TextMemory {
 public:
  // cells: the start of the text memory inside the arena; capacity_cells:
  // how many cells the adapter's memory holds (16384 colour, 2048 mono).
  TextMemory(uint8_t* cells, uint16_t capacity_cells)
      : cells_(cells), capacity_cells_(capacity_cells) {}

  // Writes one cell; a cell beyond the text memory is dropped.
  void write_cell(uint32_t cell, uint8_t character, uint8_t attribute) {
    if (cell >= capacity_cells_) return;
    cells_[cell * 2] = character;
    cells_[cell * 2 + 1] = attribute;
    note_writes(cell, 1);
  }

  // Copies count (character, attribute) pairs from pairs to first_cell on;
  // what would land beyond the text memory is dropped.
  void write_cells(uint32_t first_cell, const uint8_t* pairs, uint32_t count) {
    if (first_cell >= capacity_cells_) return;
    if (count > capacity_cells_ - first_cell) count = capacity_cells_ - first_cell;
    std::memcpy(cells_ + first_cell * 2, pairs, count * 2);
    note_writes(first_cell, count);
  }

  uint8_t character_at(uint32_t cell) const { return cell < capacity_cells_ ? cells_[cell * 2] : 0; }
  uint8_t attribute_at(uint32_t cell) const {
    return cell < capacity_cells_ ? cells_[cell * 2 + 1] : 0;
  }
  const uint8_t* cells() const { return cells_; }
  uint8_t* mutable_cells() { return cells_; }
  uint16_t capacity_cells() const { return capacity_cells_; }

  // Writes that landed on the 25 visible rows since power-on.
  uint64_t visible_cell_writes() const { return visible_cell_writes_; }
  // Moves on whenever a visible cell may have changed; a front end redraws
  // when it differs from the value it drew last.
  uint64_t generation() const { return generation_; }
  // For the machine's own writes (scroll, teletype) that bypass write_cell.
  void note_writes(uint32_t first_cell, uint32_t count) {
    if (first_cell < SCREEN_CELLS) {
      uint32_t visible = SCREEN_CELLS - first_cell;
      visible_cell_writes_ += count < visible ? count : visible;
      ++generation_;
    }
  }

 private:
  uint8_t* cells_;
  uint16_t capacity_cells_;
  uint64_t visible_cell_writes_ = 0;
  uint64_t generation_ = 0;
};

}  // namespace platform
