#!/usr/bin/env bash
# The Linux kernel's own readers of our images: a Debian kernel under QEMU
# mounts one image made by `ombrel-cli image --udf --boot --efi-boot
# --hybrid` three ways from a CD drive -- isofs with Rock Ridge, isofs with
# Joliet only (norock) and udf -- and once more with Rock Ridge from a disk
# (a hybrid image written to a USB stick, whose MBR and GPT partitions the
# kernel finds too), and lists every file with its mode, size,
# modification time and MD5. This script checks the lists against the
# source tree: Rock Ridge gives every exact name, mode and time, from the
# CD and from the disk; Joliet every content; UDF every exact name and
# content.
# Usage: run-readers-test.sh OMBREL_CLI WORK_FOLDER
set -euo pipefail

cli=$1
work=$2
qemu_test=qemu_fs_readers
source "$(dirname "$0")/guest-common.sh"

rm -rf "$work"
mkdir -p "$work"
cd "$work"
find_guest_tools
for m in sr_mod sd_mod ahci isofs udf; do add_module "$m"; done

# Lists a mounted tree as "OMBREL TAG D MODE PATH" and
# "OMBREL TAG F MODE SIZE MTIME MD5 PATH" lines (the same on both sides).
lister='list() {
  (cd "$2" && find . -mindepth 1 | while read -r p; do
    if [ -d "$p" ]; then echo "OMBREL $1 D $(stat -c %a "$p") $p"
    else echo "OMBREL $1 F $(stat -c "%a %s %Y" "$p") $(md5sum <"$p" | cut -d" " -f1) $p"; fi
  done)
}'
pack_initrd "$lister"'
for i in $(seq 1 100); do [ -e /dev/sr0 ] && break; sleep 0.1; done
mount -t iso9660 -o ro /dev/sr0 /mnt && { list RR /mnt; umount /mnt; } || echo "OMBREL RR mount failed"
mount -t iso9660 -o ro,norock /dev/sr0 /mnt && { list JOLIET /mnt; umount /mnt; } || echo "OMBREL JOLIET mount failed"
mount -t udf -o ro /dev/sr0 /mnt && { list UDF /mnt; umount /mnt; } || echo "OMBREL UDF mount failed"
for i in $(seq 1 100); do [ -e /dev/sda ] && break; sleep 0.1; done
echo "OMBREL PARTITIONS $(grep -o "sda[0-9]*" /proc/partitions | tr "\n" " ")"
mount -t iso9660 -o ro /dev/sda /mnt && { list DISK /mnt; umount /mnt; } || echo "OMBREL DISK mount failed"
echo "OMBREL END"'

# The tree: names that differ only in case, long, Unicode and odd names, an
# executable script, 40 levels of folders.
src=src/Tree
mkdir -p "$src/Docs" "$src/docs"
echo "all: upper" >"$src/Makefile"
echo "all: lower" >"$src/makefile"
echo "first readme" >"$src/README"
echo "second readme, longer" >"$src/ReadMe"
echo "third" >"$src/readme"
echo "guide in Docs" >"$src/Docs/guide.txt"
echo "guide in docs" >"$src/docs/guide.txt"
head -c 3000 /dev/urandom >"$src/$(printf 'n%.0s' $(seq 196)).txt"
# 253 bytes: the longest name the kernel's isofs takes from Rock Ridge (it
# drops the NM entry that would reach 254) and its udf takes whole (254).
head -c 5000 /dev/urandom >"$src/$(printf '\xe6\x97\xa5%.0s' $(seq 84))a"
echo "emoji" >"$src/$(printf '\xc3\x9cn\xc3\xafc\xc3\xb6d\xc3\xa9 \xf0\x9f\x98\x80 emoji.txt')"
echo "semicolons" >"$src/blanks and ; semicolons;1"
echo "a dot file" >"$src/.hidden"
printf '#!/bin/sh\necho hello\n' >"$src/run.sh"
chmod 750 "$src/run.sh"
deep=$src
for i in $(seq 40); do deep=$deep/d$i; done
mkdir -p "$deep"
echo "at the bottom" >"$deep/leaf"
touch -d '2001-02-03 04:05:06' "$src/README"
head -c 2048 /dev/urandom >boot.img
mkfs.vfat -C efi.img 1440 >/dev/null || fail "mkfs.vfat failed"
"$cli" image --udf --boot boot.img --efi-boot efi.img --hybrid -o disc.iso "$src" >cli.log 2>&1 ||
  { cat cli.log; fail "ombrel-cli image failed"; }

# What each view must show, from the source: Rock Ridge modes as the image
# records them (readable by all, executable where the owner may execute).
eval "$lister"
(cd src && list SRC .) >source.txt
awk '$3 == "D" { $4 = "555" } $3 == "F" { $4 = (int(substr($4, 1, 1)) % 2 ? "555" : "444") } { print }' \
  source.txt | sed 's/^OMBREL SRC /OMBREL RR /' | LC_ALL=C sort >want-rr.txt
# UDF: names, sizes and contents (the UDF area records its own times and modes).
udf_view() { awk '{ $1 = $2 = $4 = "" } $3 == "F" { $6 = "" } { print }'; }
# Joliet: every content, names aside.
md5s() { awk '$3 == "F" { print $7 }' | sort; }

run_guest \
  -device ahci,id=ahci \
  -drive if=none,id=cd0,file=disc.iso,format=raw,media=cdrom,readonly=on \
  -device ide-cd,bus=ahci.0,drive=cd0 \
  -drive if=none,id=disk0,file=disc.iso,format=raw,snapshot=on \
  -device ide-hd,bus=ahci.1,drive=disk0
grep -aq '^OMBREL END' guest.txt || { cat guest.log; fail "the guest did not finish"; }

errors=0
check() { if ! eval "$2"; then echo "FAILED: $1" >&2; errors=$((errors + 1)); fi; }
grep -a '^OMBREL RR ' guest.txt | LC_ALL=C sort >got-rr.txt
grep -a '^OMBREL JOLIET ' guest.txt >got-joliet.txt
grep -a '^OMBREL UDF ' guest.txt >got-udf.txt
check "isofs with Rock Ridge: every name, mode, size, time and content" "diff want-rr.txt got-rr.txt"
check "isofs with Rock Ridge from a disk: the same" "diff <(sed 's/^OMBREL RR /OMBREL DISK /' want-rr.txt) \
  <(grep -a '^OMBREL DISK ' guest.txt | LC_ALL=C sort)"
check "the disk's MBR and GPT partitions" "grep -aq '^OMBREL PARTITIONS sda sda1 sda2 ' guest.txt"
check "isofs with Joliet: every content" "diff <(md5s <source.txt) <(md5s <got-joliet.txt)"
check "isofs with Joliet: every folder" "[ \$(grep -c ' D ' got-joliet.txt) -eq \$(grep -c ' D ' source.txt) ]"
check "udf: every name, size and content" "diff <(udf_view <source.txt | LC_ALL=C sort) <(udf_view <got-udf.txt | LC_ALL=C sort)"
if [ $errors -ne 0 ]; then
  grep -a 'OMBREL .*failed' guest.txt >&2 || true
  fail "$errors checks failed"
fi
echo "$qemu_test: all checks passed"
