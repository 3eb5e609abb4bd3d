#!/usr/bin/env bash
# Links, hard links and times as the Linux kernel reads them: a Debian
# kernel under QEMU mounts one image made by `ombrel-cli image --udf` of a
# project folder (a file and its hard link, links to the file, to a
# folder, through "..", to something outside and to nothing, times from
# 2001 and 2002) and of a real tree with many links (from /usr/share/doc), as
# isofs with Rock Ridge and as udf, and lists every entry with its type,
# link text, modification time, size and link count. The same busybox
# lists the source; the lists must agree entry for entry.
# Usage: run-links-test.sh OMBREL_CLI WORK_FOLDER
set -euo pipefail

cli=$1
work=$2
qemu_test=qemu_links_and_times
source "$(dirname "$0")/guest-common.sh"

rm -rf "$work"
mkdir -p "$work"
cd "$work"
find_guest_tools
for m in sr_mod ahci isofs udf; do add_module "$m"; done

# The project folder.
src=src
mkdir -p "$src/Project/sub" "$src/Elsewhere"
echo "the file's one copy" >"$src/Project/file.txt"
echo "inner" >"$src/Project/sub/inner.txt"
echo "outside the image" >"$src/Elsewhere/notes.txt"
ln "$src/Project/file.txt" "$src/Project/hard.txt"
ln -s file.txt "$src/Project/to-file"
ln -s sub "$src/Project/to-sub"
ln -s ../sub/inner.txt "$src/Project/sub/up-and-in"
ln -s "$PWD/$src/Elsewhere/notes.txt" "$src/Project/outside"
ln -s gone "$src/Project/dangling"
touch -h -d '2001-06-07 08:09:10' "$src/Project/to-file" "$src/Project/to-sub"
touch -d '2001-02-03 04:05:06' "$src/Project/file.txt"
touch -d '2002-02-03 04:05:06' "$src/Project/sub/inner.txt" "$src/Project/sub"
touch -d '2001-02-03 04:05:06' "$src/Project"
# The real tree: the package folders of /usr/share/doc that hold links or
# that links lead to, copied with their times (the whole folder would cost
# the emulated guest a minute of listing).
doc=/usr/share/doc
[ -d $doc ] || fail "no $doc to take as a real tree"
mkdir -p real/doc
(cd $doc && find . -mindepth 1 -type l | while IFS= read -r l; do
  echo "${l#./}" | cut -d/ -f1
  target=$(realpath -m "$(dirname "$l")/$(readlink "$l")")
  case $target in $doc/*) echo "${target#$doc/}" | cut -d/ -f1 ;; esac
done) | sort -u | while IFS= read -r top; do
  [ -e "$doc/$top" ] || [ -L "$doc/$top" ] && cp -a "$doc/$top" real/doc/
done
touch -r $doc real/doc
"$cli" image --udf -o disc.iso "$src/Project" real/doc >cli.log 2>&1 || { cat cli.log; fail "ombrel-cli image failed"; }
grep -q 'not in Joliet' cli.log || { cat cli.log; fail "the command did not name the links Joliet cannot show"; }

# xorriso reads the Rock Ridge view the same: its extraction gives back every
# entry with its type, link text and size (it does not set an extracted
# link's time), and its comparison with the source finds no entry with
# another modification time, links included, and none missing.
xorriso -osirrox on -indev disc.iso -extract /Project xo/Project -extract /doc xo/doc >xorriso.log 2>&1 ||
  { cat xorriso.log; fail "xorriso could not extract the image"; }
entries() { (cd "$1" && find Project doc -printf '%y %p %l %s\n' | sed 's/^\(d .*\) [0-9]*$/\1/' | LC_ALL=C sort); }
mkdir -p both && cp -a "$src/Project" real/doc both/
diff <(entries both) <(entries xo) >&2 || fail "xorriso's extraction differs from the source (type, path, link or size)"
for pair in "$src/Project /Project" "real/doc /doc"; do
  set -- $pair
  xorriso -indev disc.iso -compare_r "$1" "$2" 2>&1 | grep -e st_mtime -e cannot >&2 &&
    fail "xorriso finds other times or missing entries below $2"
done
rm -rf xo both

# The source, listed the same way, as each view must show it: Rock Ridge
# every entry with its link count but a folder's size and count (the file
# system's own); UDF the same less the link counts (one file entry for
# each name).
host_list() {
  (cd "$1" && "$busybox" find "$2" -exec "$busybox" stat -c "OMBREL SRC|%F|%n|%N|%Y|%s|%h" {} +)
}
{ host_list "$src" ./Project; host_list real ./doc; } >source.txt
# (busybox's awk and sort on both sides, so that both sort alike)
norm='norm() {
  busybox awk -F"|" -v view="$1" "BEGIN { OFS = \"|\" }
    \$2 == \"directory\" { \$6 = \"\"; \$7 = \"\" }
    view == \"UDF\" { \$7 = \"\" }
    { \$1 = \"OMBREL \" view; print }" | busybox sort
}'
eval "$norm"
busybox() { "$guest/bin/busybox" "$@"; }
norm RR <source.txt >root/want-rr.txt
norm UDF <source.txt >root/want-udf.txt
[ "$(grep -c '|symbolic link|\./doc' root/want-rr.txt)" -gt 10 ] || fail "the real tree has too few links"

# The guest lists each view the same way and compares it with the source
# itself: only the differences cross the slow serial console.
pack_initrd "$norm"'
compare() {
  (cd /mnt && find . -mindepth 1 -exec stat -c "OMBREL|%F|%n|%N|%Y|%s|%h" {} +) | norm $1 >/tmp/got.txt
  if diff /want-$2.txt /tmp/got.txt >/tmp/diff.txt; then echo "OMBREL $1 same"
  else echo "OMBREL $1 differs"; head -n 40 /tmp/diff.txt | sed "s/^/OMBREL DIFF /"; fi
}
for i in $(seq 1 100); do [ -e /dev/sr0 ] && break; sleep 0.1; done
mount -t iso9660 -o ro /dev/sr0 /mnt && { compare RR rr; umount /mnt; } || echo "OMBREL RR mount failed"
mount -t udf -o ro /dev/sr0 /mnt && { compare UDF udf; umount /mnt; } || echo "OMBREL UDF mount failed"
echo "OMBREL END"'

run_guest \
  -device ahci,id=ahci \
  -drive if=none,id=cd0,file=disc.iso,format=raw,media=cdrom,readonly=on \
  -device ide-cd,bus=ahci.0,drive=cd0
grep -aq '^OMBREL END' guest.txt || { cat guest.log; fail "the guest did not finish"; }

grep -a 'OMBREL DIFF' guest.txt >&2 || true
grep -aq '^OMBREL RR same' guest.txt || fail "isofs with Rock Ridge differs from the source (type, link, time, size or link count)"
grep -aq '^OMBREL UDF same' guest.txt || fail "udf differs from the source (type, link or time)"
echo "$qemu_test: all checks passed"
