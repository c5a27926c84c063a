#pragma once
// A map from sector numbers to small values in one flat table (open
// addressing, linear probing): adding a sector allocates nothing of its own,
// only the table doubling now and then, so a run that writes thousands of
// sectors does not pay an allocation and a free for each.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace machine::fat {

template <typename Value>
class SectorMap {
 public:
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // The value of sector, or null when it has none.
  const Value* find(uint64_t sector) const {
    if (slots_.empty()) return nullptr;
    for (size_t at = home(sector);; at = (at + 1) & mask()) {
      const Slot& slot = slots_[at];
      if (!slot.used) return nullptr;
      if (slot.sector == sector) return &slot.value;
    }
  }
  Value* find(uint64_t sector) {
    return const_cast<Value*>(static_cast<const SectorMap&>(*this).find(sector));
  }
  bool contains(uint64_t sector) const { return find(sector) != nullptr; }

  // Sets sector's value, adding the sector when it has none.
  void set(uint64_t sector, const Value& value) {
    auto [at, added] = insert(sector, value);
    if (!added) *at = value;
  }
  // Adds sector with value unless it has one: its value, and whether it was added.
  std::pair<Value*, bool> insert(uint64_t sector, const Value& value) {
    if ((size_ + 1) * 4 > slots_.size() * 3) grow();
    Slot& slot = probe(sector);
    if (slot.used) return {&slot.value, false};
    slot = {sector, value, true};
    ++size_;
    return {&slot.value, true};
  }

  // Forgets every sector; the table keeps its room.
  void clear() {
    for (Slot& slot : slots_) slot.used = false;
    size_ = 0;
  }

  // Calls visit(sector, value) for every sector, in no particular order.
  template <typename Visit>
  void for_each(Visit visit) const {
    for (const Slot& slot : slots_) {
      if (slot.used) visit(slot.sector, slot.value);
    }
  }

 private:
  struct Slot {
    uint64_t sector = 0;
    Value value{};
    bool used = false;
  };
  static constexpr size_t FIRST_CAPACITY = 64;

  size_t mask() const { return slots_.size() - 1; }
  size_t home(uint64_t sector) const {
    // Sectors written together are neighbours: mix the bits so that a run
    // does not fill one stretch of the table.
    return static_cast<size_t>((sector * 0x9E3779B97F4A7C15ull) >> 32) & mask();
  }
  // The slot that holds sector, or the free slot where it belongs.
  Slot& probe(uint64_t sector) {
    size_t at = home(sector);
    while (slots_[at].used && slots_[at].sector != sector) at = (at + 1) & mask();
    return slots_[at];
  }
  void grow() {
    std::vector<Slot> old(slots_.empty() ? FIRST_CAPACITY : slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (slot.used) probe(slot.sector) = slot;
    }
  }

  std::vector<Slot> slots_;
  size_t size_ = 0;
};

}  // namespace machine::fat
