#!/usr/bin/env bash
# The main job on disk image files: a bootable-looking USB drive (master boot record with boot code, FAT32
# behind a partition at sector 2048, nested folders, long and Cyrillic names, duplicate files) is backed up
# into an image, the image is checked and restored onto a blank drive of another size, and the restored
# drive is compared with the source. Needs no root and touches no real drive.
set -euo pipefail
cd "$(dirname "$0")/.."
cli="$PWD/build/velloran-cli"
work="$PWD/build/demo"
rm -rf "$work"
mkdir -p "$work"
cd "$work"
export LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1

now() { date +%s.%N; }
seconds() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
bytes() { stat -c %s "$1"; }
mib() { awk -v n="$1" 'BEGIN { printf "%.1f", n / 1048576 }'; }

# ---- The source drive: 256 MiB, one FAT32 partition from sector 2048.
source_mib=256
truncate -s ${source_mib}M source.img
volume_sectors=$(( source_mib * 2048 - 2048 ))
{
  # Boot code (a recognisable text stands in for the loader), then the partition entry: active, FAT32 (LBA).
  printf 'VELLORAN DEMO BOOT CODE %.0s' {1..20} | head -c 446
  printf '\x80\x20\x21\x00\x0c\xfe\xff\xff'
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' 0 8 0 0)"
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((volume_sectors & 255)) $((volume_sectors >> 8 & 255)) \
    $((volume_sectors >> 16 & 255)) $((volume_sectors >> 24 & 255)))"
  head -c 48 /dev/zero
  printf '\x55\xaa'
} | dd of=source.img conv=notrunc status=none
# Something in the sectors before the partition, as boot managers keep there.
printf 'stage 1.5 loader %.0s' {1..1000} | dd of=source.img bs=512 seek=1 conv=notrunc status=none
mkfs.fat -F 32 -n VELLORAN --offset=2048 source.img $(( volume_sectors / 2 )) >/dev/null
src="source.img@@$(( 2048 * 512 ))"

mkdir -p tree/boot/grub "tree/Documents/Long folder name for the reports of the year" "tree/Документы/Отчёты" \
  tree/Empty tree/Pictures
printf 'menuentry "Demo" {\n  linux /boot/vmlinuz\n}\n' > tree/boot/grub/grub.cfg
head -c 6000000 /dev/urandom > tree/boot/vmlinuz
head -c 20000000 /dev/urandom > tree/boot/initrd.img
for i in $(seq 1 40); do head -c $(( (i * 7919) % 300000 + 100 )) /dev/urandom > "tree/Pictures/photo $i.jpg"; done
for i in $(seq 1 120); do printf 'Report %d\n' "$i" > "tree/Documents/Long folder name for the reports of the year/report-$i.txt"; done
printf 'Годовой отчёт\n' > "tree/Документы/Отчёты/Годовой отчёт.txt"
# Duplicates: the same contents under other names, stored once in the image.
cp tree/boot/initrd.img "tree/Documents/initrd backup.img"
cp "tree/Pictures/photo 7.jpg" "tree/Документы/фото.jpg"
# Write times from the past, one apart from the next, so that a restore which kept none would show.
i=0
while IFS= read -r -d '' entry; do
  touch -h -d "@$(( 1709287200 + i * 420 ))" "$entry"
  i=$(( i + 1 ))
done < <(find tree -mindepth 1 -depth -print0)
mcopy -s -m -i "$src" tree/* ::/
mattrib -i "$src" +h +s ::/boot
mattrib -i "$src" +r ::/boot/grub/grub.cfg
data_bytes=$(du -sb --apparent-size tree | cut -f1)

# ---- Backup, check, restore onto a blank 384 MiB drive.
t0=$(now)
"$cli" backup source.img image.qimg
t1=$(now)
"$cli" info image.qimg
"$cli" verify image.qimg
truncate -s 384M target.img
# The two drives as the programs list them (image files named as virtual USB drives).
VELLORAN_VIRTUAL_DRIVES="$work/source.img:$work/target.img" "$cli" drives
t2=$(now)
"$cli" restore image.qimg target.img
t3=$(now)

# ---- Compare the target with the source.
read -r start count < <(od -An -tu4 -j 454 -N 8 target.img)
tgt="target.img@@$(( start * 512 ))"
dd if=target.img of=target-volume.img bs=512 skip="$start" count="$count" status=none
fsck.fat -n target-volume.img >/dev/null
mkdir out-source out-target
mcopy -s -m -i "$src" ::/ out-source/
mcopy -s -m -i "$tgt" ::/ out-target/
diff -r out-source out-target
# The same write times on every file and folder (mcopy -m hands them to the copies).
write_times() { (cd "$1" && find . -mindepth 1 -printf '%TY-%Tm-%Td %TH:%TM:%.2TS %p\n' | sort -k3); }
diff <(write_times out-source) <(write_times out-target)
# The same attributes on every entry (the order of entries within a folder may differ).
diff <(mattrib -/ -i "$src" ::/ | sort) <(mattrib -/ -i "$tgt" ::/ | sort)
cmp -n 446 source.img target.img
cmp -n $(( 2047 * 512 )) -i 512:512 source.img target.img
echo
echo "Source drive:    ${source_mib} MiB, FAT32 partition at sector 2048, $(mib "$data_bytes") MiB in files"
echo "Image:           $(mib "$(bytes image.qimg)") MiB (duplicates stored once, scrambled)"
echo "Target drive:    384 MiB, partition of $(mib $(( count * 512 ))) MiB"
echo "Backup:          $(seconds "$t0" "$t1") s"
echo "Restore:         $(seconds "$t2" "$t3") s"
echo "Checks:          image verified; fsck.fat clean; tree, contents, attributes, write times and boot data equal"
