#!/usr/bin/env bash
# Times `ombrel-cli image` against `genisoimage -J` and `xorriso -as mkisofs -J`
# on the same generated trees, with hyperfine, and prints the ratios of the
# mean wall times and the peak memory of each tool.
#
#   bench/compare_image.sh [WORKDIR]
#
# Trees (made once in WORKDIR, default a folder under /tmp, and kept):
#   small: SMALL_FILES files of 1 to 16 KiB in folders of 100 (default 20000)
#   large: LARGE_FILES files of LARGE_MB MiB each (default 4 x 256)
# RUNS sets the hyperfine runs per command (default 5). The images are
# written into WORKDIR and removed at the end; the page cache is warm.
set -euo pipefail
cd "$(dirname "$0")/.."

work=${1:-/tmp/ombrel-bench}
small_files=${SMALL_FILES:-20000}
large_files=${LARGE_FILES:-4}
large_mb=${LARGE_MB:-256}
runs=${RUNS:-5}

./scripts/install-deps --tests
./scripts/build build >&2
cli=$PWD/build/ombrel-cli
mkdir -p "$work"

make_small_tree() {
  local root=$work/small
  [ -f "$root/.complete-$small_files" ] && return
  rm -rf "$root"
  mkdir -p "$root"
  local i dir
  for ((i = 0; i < small_files; i++)); do
    dir=$root/folder$((i / 100))
    [ $((i % 100)) -eq 0 ] && mkdir -p "$dir"
    head -c $((1024 + (i * 7919) % 15360)) /dev/urandom > "$dir/file$i.dat"
  done
  touch "$root/.complete-$small_files"
}

make_large_tree() {
  local root=$work/large
  [ -f "$root/.complete-$large_files-$large_mb" ] && return
  rm -rf "$root"
  mkdir -p "$root"
  local i
  for ((i = 0; i < large_files; i++)); do
    head -c $((large_mb << 20)) /dev/urandom > "$root/large$i.bin"
  done
  touch "$root/.complete-$large_files-$large_mb"
}

# Peak resident memory of one run, in MiB.
peak_mib() {
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1 | awk '{ printf "%.0f", $1 / 1024 }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

mean_of() {  # CSV of hyperfine, command name -> mean seconds
  awk -F, -v name="$2" '$1 == name { print $2 }' "$1"
}

compare() {
  local tree=$1 source=$work/$1
  local out=$work/$tree
  local ombrel="ombrel-cli" plain="ombrel-cli --no-rock-ridge" geniso="genisoimage -J" xorr="xorriso -as mkisofs -J"
  # The same image from each tool: the tree becomes one folder in the root.
  local cmd_ombrel="$cli image -o $out-ombrel.iso $source"
  local cmd_plain="$cli image --no-rock-ridge -o $out-plain.iso $source"
  # ombrel-cli syncs its image before it reports done; the peers' times
  # end with their image on disk too.
  local cmd_geniso="sh -c 'genisoimage -quiet -J -o $out-geniso.iso -graft-points $tree/=$source && sync -d $out-geniso.iso'"
  local cmd_xorr="sh -c 'xorriso -as mkisofs -quiet -J -o $out-xorriso.iso -graft-points $tree/=$source && sync -d $out-xorriso.iso'"
  echo
  echo "== tree '$tree': $(find "$source" -type f | wc -l) files, $(du -sh --apparent-size "$source" | cut -f1)"
  # Dirty pages are written back before every run, so that no run pays for
  # its forerunner's.
  hyperfine --warmup 1 --runs "$runs" --prepare sync --export-csv "$work/$tree.csv" \
    -n "$ombrel" "$cmd_ombrel" -n "$plain" "$cmd_plain" -n "$geniso" "$cmd_geniso" -n "$xorr" "$cmd_xorr"
  local m_ombrel m_plain m_geniso m_xorr
  m_ombrel=$(mean_of "$work/$tree.csv" "$ombrel")
  m_plain=$(mean_of "$work/$tree.csv" "$plain")
  m_geniso=$(mean_of "$work/$tree.csv" "$geniso")
  m_xorr=$(mean_of "$work/$tree.csv" "$xorr")
  local cache_mb=8  # ombrel-cli image's default
  printf '%s: Rock Ridge costs ombrel-cli / ombrel-cli --no-rock-ridge = %s (target <= 1.05)\n' \
    "$tree" "$(ratio "$m_ombrel" "$m_plain")"
  printf '%s: ombrel-cli / genisoimage = %s (target <= 0.90), ombrel-cli / xorriso = %s\n' \
    "$tree" "$(ratio "$m_ombrel" "$m_geniso")" "$(ratio "$m_ombrel" "$m_xorr")"
  # shellcheck disable=SC2086
  printf '%s: peak memory MiB: ombrel-cli %s (target <= cache %s + 64), genisoimage %s, xorriso %s\n' \
    "$tree" "$(peak_mib $cmd_ombrel)" "$cache_mb" "$(peak_mib genisoimage -quiet -J -o "$out-geniso.iso" -graft-points "$tree/=$source")" \
    "$(peak_mib xorriso -as mkisofs -quiet -J -o "$out-xorriso.iso" -graft-points "$tree/=$source")"
  rm -f "$out-ombrel.iso" "$out-plain.iso" "$out-geniso.iso" "$out-xorriso.iso"
}

make_small_tree
make_large_tree
compare small
compare large
