#!/usr/bin/env bash
# Makes the seed corpus of the fuzz targets, fuzz/corpus/<target>/, from real images:
#   fat           a FAT16 and a FAT32 volume built by mkfs.fat and filled by mtools, as sector blocks (a
#                 32-bit little-endian sector number and the sector's 512 bytes, for each sector not zero)
#   container     a plain and a scrambled image that velloran-cli backs up from a disk holding the FAT16 volume
#   frames, files, folders, partitioning   the collection streams of the plain image
# Needs the release build (scripts/build.sh) and the fuzz build (scripts/build.sh fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
corpus="$root/fuzz/corpus"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# The tree every volume gets: nested folders, long and Cyrillic names, an empty file, a file of several
# frames and clusters, a duplicate, hidden, system and read-only entries, a deleted file.
tree_fill() {
  local image="$1"
  export MTOOLS_SKIP_CHECK=1
  printf 'Velloran seed\r\n' > readme.txt
  head -c 9000 /dev/urandom > several-frames.bin
  : > empty.txt
  mmd -i "$image" ::/Boot ::/Boot/grub "::/Long folder name" "::/Документы"
  mcopy -i "$image" readme.txt ::/README.TXT
  mcopy -i "$image" readme.txt "::/Long folder name/Копия readme.txt"
  mcopy -i "$image" several-frames.bin ::/Boot/grub/core.img
  mcopy -i "$image" empty.txt "::/Документы/пустой.txt"
  mcopy -i "$image" readme.txt ::/gone.txt
  mdel -i "$image" ::/gone.txt
  mattrib -i "$image" +h +s ::/Boot/grub/core.img
  mattrib -i "$image" +r ::/README.TXT
}

# The sectors of a volume that are not zero, as the fat target reads them.
sector_blocks() {
  perl -e 'binmode STDIN; binmode STDOUT; my ($n, $s) = (0, "");
    while (read(STDIN, $s, 512) == 512) { print pack("V", $n), $s if $s =~ /[^\0]/; $n++ }' < "$1" > "$2"
}

rm -rf "$corpus"
mkdir -p "$corpus"/{fat,container,frames,files,folders,partitioning}

mkfs.fat -C -F 16 -s 1 -n SEED16 fat16.img 8192 >/dev/null
tree_fill fat16.img
sector_blocks fat16.img "$corpus/fat/fat16"
mkfs.fat -C -F 32 -s 1 -n SEED32 fat32.img 40960 >/dev/null
tree_fill fat32.img
sector_blocks fat32.img "$corpus/fat/fat32"

# A disk: a master boot record with boot code and one FAT16 (LBA) partition at sector 8, loader bytes in
# the sectors before it, and the FAT16 volume.
partition_sectors=16384
{
  printf 'SEED BOOT CODE %.0s' {1..30} | head -c 446
  printf '\x80\x00\x09\x00\x0e\xfe\xff\xff\x08\x00\x00\x00'
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((partition_sectors & 255)) $((partition_sectors >> 8 & 255)) \
    $((partition_sectors >> 16 & 255)) 0)"
  head -c 48 /dev/zero
  printf '\x55\xaa'
} > disk.img
printf 'stage 1.5 %.0s' {1..400} | head -c 3584 >> disk.img
cat fat16.img >> disk.img
truncate -s $(( (8 + partition_sectors) * 512 )) disk.img

"$root/build/velloran-cli" backup disk.img "$corpus/container/plain.qimg" --no-encryption --frame-size 4096 >/dev/null 2>&1
"$root/build/velloran-cli" backup disk.img "$corpus/container/scrambled.qimg" --frame-size 4096 >/dev/null 2>&1
"$root/build-fuzz/fuzz/velloran_stream_export" "$corpus/container/plain.qimg" .
mv 905.bin "$corpus/frames/image"
mv 74.bin "$corpus/files/image"
mv 41.bin "$corpus/folders/image"
mv 213.bin "$corpus/partitioning/image"
du -sh "$corpus"/*
