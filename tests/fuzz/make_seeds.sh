#!/usr/bin/env bash
# Makes the fuzzers' seed volumes in OUT_DIR: FAT12 and FAT16 volumes of
# several sector sizes made by mkfs.fat and filled by mtools (long names, a
# deep path, a ready POINTER file from folioprep), then the builder's own
# (fuzz_seeds builder), each cut of its trailing zeros.
#
#   tests/fuzz/make_seeds.sh OUT_DIR FOLIOPREP FUZZ_SEEDS
set -euo pipefail
out=$1
folioprep=$2
fuzz_seeds=$3
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1

printf 'a note\r\n' >"$work/note.txt"
for i in $(seq 1 30); do printf 'file %d\r\n' "$i" >"$work/F$i.TXT"; done

# The -S value among mkfs.fat options, 512 when none is given.
sector_bytes() {
  local bytes=512
  while [ $# -gt 0 ]; do
    if [ "$1" = -S ]; then bytes=$2; fi
    shift
  done
  echo "$bytes"
}

# name, size in KiB, mkfs.fat options
make_volume() {
  local name=$1 size=$2
  shift 2
  local image="$out/mkfs-$name.img"
  rm -f "$image"
  mkfs.fat --invariant -C "$@" "$image" "$size" >/dev/null
  mmd -i "$image" ::/SUB ::/SUB/DEEP "::/Long directory name" "::/Long directory name/Deeper still"
  mcopy -i "$image" "$work/note.txt" "::/SUB/NOTE.TXT"
  mcopy -i "$image" "$work/note.txt" "::/SUB/A long file name.txt"
  mcopy -i "$image" "$work/note.txt" "::/Long directory name/Deeper still/Leaf note.txt"
  mcopy -i "$image" "$work"/F*.TXT ::/SUB/DEEP/
  # folioprep refuses what folioglyph refuses (sectors other than 512 bytes):
  # those seeds stay without POINTER, for the walk and the refusal paths.
  if [ "$(sector_bytes "$@")" = 512 ]; then
    "$folioprep" pointer "$image" >/dev/null
  fi
  "$fuzz_seeds" trim "$image"
}

make_volume fat12-512 1440 -F 12
make_volume fat12-1024 1440 -F 12 -S 1024
make_volume fat12-2048 1440 -F 12 -S 2048
make_volume fat16-512 2560 -F 16 -s 1
make_volume fat16-4096 16384 -F 16 -S 4096 -s 1
"$fuzz_seeds" builder "$out"
