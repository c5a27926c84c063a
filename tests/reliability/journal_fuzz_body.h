#pragma once
// What the journal fuzzer does with its input, kept here so that the
// reliability tests run the very same code: a two-run journal of a small
// volume, mutated and cut as the input says (with its checksums made to
// match again, if it says so, so that mutations reach past them), and an
// image in one of the states the runs went through, changed too; then the
// reader, `changes` (without and with the image) and `undo` on them. The
// oracle: undo writes no sector except to bytes a record holds for it; it
// refuses with the image and the journal as they were, or leaves exactly
// the image its records make; and on an unchanged journal it gives the
// volume back as it was before the runs it undoes.
//
// Input: byte 0 chooses (bits 0-1) the runs to undo (last, run 1, run 2,
// all), (bit 2) --force, (bits 3-4) the image (after both runs, after run 1,
// before them, after both with changes), (bit 5) the checksums remade and
// (bit 6) a cut; bytes 1-2 where the cut falls; then changes of 4 bytes
// each: a 16-bit place, a byte to xor there, and (bit 0) whether the place
// is in the image's sectors the runs wrote rather than in the journal.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace reliability::fuzz {

// What the oracle found wrong; empty when all was well.
std::vector<std::string> run_journal_input(const uint8_t* data, size_t size);

}  // namespace reliability::fuzz
