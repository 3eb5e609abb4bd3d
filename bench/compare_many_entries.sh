#!/usr/bin/env bash
# Times `ombrel-cli image` (Rock Ridge and Joliet, its defaults) against
# `genisoimage -R -J` and `xorriso -as mkisofs -R -J` on trees of many
# entries, where the cost per entry (folder walk, 8.3 and ISO names,
# directory records) matters more than the bytes, and against the walk
# itself (`find -printf '%s %m'` of the same tree); each with its peak
# memory (resident set, GNU time's %M).
#
#   bench/compare_many_entries.sh [WORKDIR]
#
# Trees (made in WORKDIR, default a folder under /tmp, kept between runs
# unless CLEAN=1, which removes them at the end):
#   folders-200k: 199,600 empty files in 200 folders
#   flat-10k, flat-100k, flat-200k: 10,000, 100,000 and 199,999 empty files
#     in one folder, names sharing their first six characters
#     (photo-000001-holiday.jpg ...)
# (A compilation holds at most 200,000 files and folders, the folders given
# and the ones below them included: the largest trees are cut to fit.)
#   small-50k: 50,000 files of 1 to 64 KiB (about 1.6 GB; SMALL=0 leaves it out)
# TREES names the trees to time (default all but small-50k, which SMALL adds).
# Each tool runs RUNS times (default 1) under a time limit of LIMIT seconds
# (default 300); a tool over the limit is reported as such, and one that
# fails as failed (genisoimage runs out of unique names in flat-200k). The
# page cache is warm (one listing of each tree before timing), and dirty pages are
# written back before every run, so that no run pays for its forerunner's.
# Every time ends with the image on disk: ombrel-cli syncs its image before
# it reports done, so the peers' times include `sync -d` of theirs. Printed per tree: wall
# and processor time and peak memory of each tool, ombrel-cli's ratio to the
# faster peer (target <= 0.6), its wall time to the walk's (target <= 1.2),
# its peak memory to genisoimage's (target <= 0.5) and its processor
# microseconds per entry (the flat trees should stay within 1.5 x of
# flat-10k).
set -euo pipefail
cd "$(dirname "$0")/.."

work=${1:-/tmp/ombrel-entries-bench}
runs=${RUNS:-1}
limit=${LIMIT:-300}
small=${SMALL:-1}

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target ombrel-cli -j 2 >&2
cli=$PWD/build/ombrel-cli
mkdir -p "$work"

make_tree() {  # name, python generator body (root in `root`)
  local root=$work/$1
  [ -f "$work/.complete-$1" ] && return
  rm -rf "$root"
  mkdir -p "$root"
  python3 - "$root" <<EOF
import os, random, sys
root = sys.argv[1]
def empty(path):
    os.close(os.open(path, os.O_CREAT | os.O_WRONLY, 0o644))
$2
EOF
  touch "$work/.complete-$1"
}

make_tree folders-200k '
for d in range(200):
    folder = f"{root}/folder{d:03d}"
    os.mkdir(folder)
    for i in range(998):
        empty(f"{folder}/file{i:04d}.dat")'
for n in 10000 100000 199999; do
  make_tree "flat-$(((n + 1) / 1000))k" "
for i in range($n):
    empty(f'{root}/photo-{i:06d}-holiday.jpg')"
done
if [ "$small" = 1 ]; then
  make_tree small-50k '
rnd = random.Random(16)
for i in range(50000):
    folder = f"{root}/folder{i // 500:03d}"
    if i % 500 == 0:
        os.mkdir(folder)
    with open(f"{folder}/file{i:05d}.dat", "wb") as f:
        f.write(os.urandom(rnd.randint(1024, 65536)))'
fi

# Best wall time of RUNS runs in seconds with the processor time (user +
# system) and the peak memory in MB of that run, "wall/cpu/MB"; "over"
# when the limit struck, "failed" when the tool ended in failure. On a shared machine the processor time is the
# steadier figure. The peak is the largest resident set of the processes
# the tool ran (GNU time's %M: the largest of the tool and what it waited for).
time_tool() {
  local best="" best_cpu="" best_mem="" t cpu mem
  for ((r = 0; r < runs; r++)); do
    sync
    local status=0
    /usr/bin/time -f "%e %U %S %M" -o "$work/time.txt" timeout "$limit" "$@" > /dev/null 2>&1 || status=$?
    if [ "$status" != 0 ]; then
      # (timeout ends with 124 when the limit strikes; time passes it on.)
      [ "$status" = 124 ] && echo over || echo failed
      return
    fi
    t=$(awk '{ printf "%.2f", $1 }' "$work/time.txt")
    cpu=$(awk '{ printf "%.2f", $2 + $3 }' "$work/time.txt")
    mem=$(awk '{ printf "%.1f", $4 / 1024 }' "$work/time.txt")
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$t; best_cpu=$cpu; best_mem=$mem
    fi
  done
  echo "$best/$best_cpu/$best_mem"
}

# Field n (1 wall, 2 cpu, 3 MB) of a time_tool result; "over" and
# "failed" stay.
field() { case $1 in over | failed) echo "$1" ;; *) echo "$1" | cut -d/ -f"$2" ;; esac; }

# a / b to two places, "-" when either has no figure.
ratio() {
  case "$1 $2" in *over* | *failed*) echo -; return ;; esac
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'
}

compare() {
  local tree=$1 source=$work/$1 out=$work/$1
  local entries
  entries=$(find "$source" | wc -l)
  find "$source" > /dev/null  # warm the folder pages
  [ "$tree" = small-50k ] && find "$source" -type f -exec cat {} + > /dev/null
  local t_ombrel t_geniso t_xorr t_walk
  t_ombrel=$(time_tool "$cli" image -o "$out-ombrel.iso" "$source")
  rm -f "$out-ombrel.iso"
  t_geniso=$(time_tool sh -c 'genisoimage -quiet -R -J -o "$1" -graft-points "$2" && sync -d "$1"' sh \
    "$out-geniso.iso" "$tree/=$source")
  rm -f "$out-geniso.iso"
  t_xorr=$(time_tool sh -c 'xorriso -as mkisofs -quiet -R -J -o "$1" -graft-points "$2" && sync -d "$1"' sh \
    "$out-xorriso.iso" "$tree/=$source")
  rm -f "$out-xorriso.iso"
  t_walk=$(time_tool find "$source" -printf '%s %m\n')
  # The faster peer's time of those that made the image; "over" when none
  # did and one ran out of time, "-" when every peer failed.
  local faster
  faster=$(awk -v g="$(field "$t_geniso" 1)" -v x="$(field "$t_xorr" 1)" 'BEGIN {
    gmade = g != "over" && g != "failed"; xmade = x != "over" && x != "failed"
    if (gmade && xmade) print (g < x ? g : x); else if (gmade) print g; else if (xmade) print x
    else if (g == "over" || x == "over") print "over"; else print "-" }')
  local ratio="-" per_entry="-" wall
  wall=$(field "$t_ombrel" 1)
  case $t_ombrel in
    over | failed) ;;
    *)
      per_entry=$(awk -v t="$(field "$t_ombrel" 2)" -v n="$entries" 'BEGIN { printf "%.1f", t * 1e6 / n }')
      case $faster in
        over) ratio="< $(awk -v a="$wall" -v b="$limit" 'BEGIN { printf "%.2f", a / b }')" ;;
        -) ;;
        *) ratio=$(awk -v a="$wall" -v b="$faster" 'BEGIN { printf "%.2f", a / b }') ;;
      esac
      ;;
  esac
  printf '%-13s %7d entries | wall/cpu s/peak MB: ombrel-cli %s, genisoimage %s, xorriso %s, walk %s | ombrel-cli / faster peer (wall) %s (target <= 0.6) | / walk (wall) %s (target <= 1.2) | / genisoimage (peak memory) %s (target <= 0.5) | ombrel-cli %s cpu us/entry\n' \
    "$tree" "$entries" "$t_ombrel" "$t_geniso" "$t_xorr" "$t_walk" "$ratio" \
    "$(ratio "$wall" "$(field "$t_walk" 1)")" "$(ratio "$(field "$t_ombrel" 3)" "$(field "$t_geniso" 3)")" "$per_entry"
}

echo "time limit per run: $limit s; runs: $runs (best taken); 'over': the limit struck; 'failed': the tool failed"
trees=${TREES:-flat-10k flat-100k flat-200k folders-200k}
[ "$small" = 1 ] && trees="$trees small-50k"
for tree in $trees; do compare "$tree"; done

if [ "${CLEAN:-0}" = 1 ]; then
  rm -rf "$work"
fi
