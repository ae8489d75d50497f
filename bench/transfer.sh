#!/usr/bin/env bash
# Backup and restore speed of velloran-cli on two 1 GiB FAT32 volumes, each next to what the machine does
# with the same data in the same run: dd copying the whole volume, and one MD5 + SHA-1 pass with OpenSSL
# over the same files on one thread, the fastest of three with the files cached (bench/digest_pass.cpp; the
# ratios compare the transfers with that pass; each backup and restore is also timed as the fastest of three
# runs, its memory as the highest). The first volume holds a realistic mix (a few
# large files, thousands of small ones, some duplicates), the second is stick-like (20,000 files of 1 to
# 64 KiB in 400 folders; its figures begin with "stick-"). Prints one figure per line as
# "<figure-name>: <value> <unit>". The mix is also restored onto four image-file targets at once (its time as a
# ratio to the first run of the one restore, and the peak memory). Needs about 6 GiB of free space.
# The volumes, images and targets lie in memory (/dev/shm) when it has the room: the ratios are about the
# work of the program itself, and a transfer that writes to a disk slower than one digest pass measures the
# disk (its dd figure shows how fast it is). TRANSFER_BENCH_DIR names another place, such as a folder on the
# disk; without /dev/shm they go to $TMPDIR (default /tmp).
# TRANSFER_BENCH_PERCENT (10 to 100, default 100) shrinks both volumes' file data to that share, for quick
# comparisons while working; the figures of record are those of the full volumes.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cli="$here/../velloran-cli"
[[ -x "$cli" && -x "$here/digest_pass" ]] || { echo "transfer: build the project first" >&2; exit 2; }
place="${TRANSFER_BENCH_DIR:-}"
if [[ -z "$place" ]]; then
  place="${TMPDIR:-/tmp}"
  if [[ -d /dev/shm && -w /dev/shm ]] && (( $(df -k --output=avail /dev/shm | tail -1) > 7 * 1024 * 1024 )); then
    place=/dev/shm
  fi
fi
work="$(mktemp -d "$place/velloran-bench.XXXXXX")"
echo "transfer: working in $work" >&2
trap 'rm -rf "$work"' EXIT
cd "$work"
export LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1

le32() { printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"; }
mib() { awk -v n="$1" 'BEGIN { printf "%.1f", n / 1048576 }'; }
rate() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.1f", (s > 0 ? n / 1048576 / s : 0) }'; }
# Runs a command; leaves its wall time in seconds and its peak resident memory in KiB in $elapsed, $peak.
measure() {
  /usr/bin/time -f '%e %M' -o time.txt "$@" >/dev/null 2>&1
  read -r elapsed peak < time.txt
}
# Runs a transfer three times, each after the command $1 prepares it, like the digest pass: leaves the
# fastest wall time in $elapsed, the first run's in $first_elapsed and the highest peak memory in $peak.
# How long the system takes to hand out fresh memory pages varies from run to run on a virtual machine by
# up to a second; the fastest run shows the work of the program.
measure_fastest() {
  local prepare="$1" best="" highest=0 run
  shift
  for run in 1 2 3; do
    $prepare
    measure "$@"
    [[ $run == 1 ]] && first_elapsed="$elapsed"
    if [[ -z "$best" ]] || awk -v a="$elapsed" -v b="$best" 'BEGIN { exit !(a < b) }'; then best="$elapsed"; fi
    (( peak > highest )) && highest="$peak"
  done
  elapsed="$best"
  peak="$highest"
}
target_fresh() { rm -f target.img; truncate -s 1536M target.img; }

percent="${TRANSFER_BENCH_PERCENT:-100}"
[[ "$percent" =~ ^[0-9]+$ ]] && (( percent >= 10 && percent <= 100 )) ||
  { echo "transfer: TRANSFER_BENCH_PERCENT must be 10 to 100" >&2; exit 2; }
# n scaled to the share, at least 1.
scaled() { local n=$(( $1 * percent / 100 )); echo $(( n > 0 ? n : 1 )); }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

volume_sectors=$(( 1024 * 2048 ))
volume_bytes=$(( volume_sectors * 512 ))
src="source.img@@$(( 2048 * 512 ))"
# The prefix of the volume whose image is also restored onto four targets at once: the mix.
four_targets=""

# A fresh 1 GiB FAT32 volume from sector 2048 in source.img.
volume_make() {
  rm -f source.img
  truncate -s $(( (volume_sectors + 2048) * 512 )) source.img
  { head -c 446 /dev/zero; printf '\x80\x20\x21\x00\x0c\xfe\xff\xff'; le32 2048; le32 "$volume_sectors"
    head -c 48 /dev/zero; printf '\x55\xaa'; } | dd of=source.img conv=notrunc status=none
  mkfs.fat -F 32 --offset=2048 source.img $(( volume_sectors / 2 )) >/dev/null
}

# Copies tree/ onto the volume, measures backup, restore, dd and the digest pass, prints the figures with
# the prefix $1 and removes what it made.
volume_measure() {
  local prefix="$1"
  mcopy -s -m -i "$src" tree/* ::/
  local data_bytes file_count
  data_bytes=$(du -sb --apparent-size tree | cut -f1)
  file_count=$(find tree -type f | wc -l)
  echo "${prefix}volume-size: $(mib "$volume_bytes") MiB"
  echo "${prefix}file-data: $(mib "$data_bytes") MiB"
  echo "${prefix}files: $file_count files"

  measure_fastest true "$cli" backup source.img image.qimg
  local backup_rate
  backup_rate=$(rate "$data_bytes" "$elapsed")
  echo "${prefix}backup-rate: $backup_rate MiB/s"
  echo "${prefix}backup-peak-memory: $(mib $(( peak * 1024 ))) MiB"
  echo "${prefix}image-size: $(mib "$(stat -c %s image.qimg)") MiB"

  measure_fastest target_fresh "$cli" restore image.qimg target.img
  local restore_rate restore_elapsed="$first_elapsed"
  restore_rate=$(rate "$data_bytes" "$elapsed")
  echo "${prefix}restore-rate: $restore_rate MiB/s"
  echo "${prefix}restore-peak-memory: $(mib $(( peak * 1024 ))) MiB"
  rm -f target.img

  # The same image onto four targets at once, of four sizes, as a ratio to the one restore above.
  if [[ "$four_targets" == "$prefix" ]]; then
    truncate -s 1200M four-1.img; truncate -s 1536M four-2.img; truncate -s 2G four-3.img; truncate -s 3G four-4.img
    measure "$cli" restore image.qimg four-1.img four-2.img four-3.img four-4.img
    echo "${prefix}restore-four-targets-to-one-ratio: $(ratio "$elapsed" "$restore_elapsed") x"
    echo "${prefix}restore-four-targets-peak-memory: $(mib $(( peak * 1024 ))) MiB"
    rm -f four-?.img
  fi
  rm -f image.qimg

  measure dd if=source.img of=volume-copy.img bs=4M iflag=skip_bytes,count_bytes skip=$(( 2048 * 512 )) \
    count="$volume_bytes"
  echo "${prefix}dd-volume-copy-rate: $(rate "$volume_bytes" "$elapsed") MiB/s"
  rm -f volume-copy.img

  local pass pass_bytes pass_seconds pass_rate
  pass=$("$here/digest_pass" tree)
  read -r pass_bytes pass_seconds <<< "$pass"
  pass_rate=$(rate "$pass_bytes" "$pass_seconds")
  echo "${prefix}md5-sha1-pass-rate: $pass_rate MiB/s"
  echo "${prefix}backup-to-pass-ratio: $(ratio "$backup_rate" "$pass_rate") x"
  echo "${prefix}restore-to-pass-ratio: $(ratio "$restore_rate" "$pass_rate") x"
  rm -rf tree source.img
}

# ---- The mix: four 90 MiB files, 3,000 small files in 30 folders, 20 files of 1 to 20 MiB, duplicates.
volume_make
mkdir -p tree/video tree/system
for i in 1 2 3 4; do head -c $(( $(scaled 90) * 1048576 + i * 7777 )) /dev/urandom > "tree/video/film $i.mp4"; done
for d in $(seq 1 "$(scaled 30)"); do
  mkdir -p "tree/documents/folder $d"
  for f in $(seq 1 100); do
    head -c $(( (d * 7919 + f * 104729) % 60000 + 200 )) /dev/urandom > "tree/documents/folder $d/file $f.dat"
  done
done
for f in $(seq 1 "$(scaled 20)"); do head -c $(( f * 1048576 )) /dev/urandom > "tree/system/module $f.bin"; done
# Duplicates: one large file and a folder of small ones again under other names.
cp "tree/video/film 2.mp4" "tree/video/film 2 (copy).mp4"
cp -r "tree/documents/folder 3" "tree/documents/folder 3 (copy)"
volume_measure ""

# ---- Stick-like: 20,000 files of 1 to 64 KiB in 400 folders, cut from one random stream.
volume_make
head -c $(( $(scaled 700) * 1048576 )) /dev/urandom > random.bin
offset=0
for d in $(seq 1 "$(scaled 400)"); do
  mkdir -p "tree/folder $d"
  for f in $(seq 1 50); do
    size=$(( (d * 7919 + f * 104729) % 64513 + 1024 ))
    dd if=random.bin of="tree/folder $d/file $f.dat" bs=64K iflag=skip_bytes,count_bytes skip="$offset" \
      count="$size" status=none
    offset=$(( offset + size ))
  done
done
rm -f random.bin
volume_measure "stick-"
