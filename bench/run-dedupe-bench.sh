#!/usr/bin/env bash
# bench/run-dedupe-bench.sh [WORKDIR]
#
# Duplicate linking, measured against peers:
#  1. MD5 throughput: our stream (64 KiB reads, as the linking pass reads)
#     against md5sum on the same 1 GiB file, page cache warm, best of 3.
#  2. The linking pass over a generated tree of about 4.3 GB with a few
#     percent of duplicate files, against reading the size-colliding files
#     once (cat) and against rdfind (dry run), page cache cold and warm.
# Cold means the tree's own pages are dropped from the page cache with
# posix_fadvise (nothing else on the machine is touched).
# WORKDIR (default /tmp/ombrel-dedupe-bench) keeps the generated data between
# runs; delete it afterwards to free about 5.4 GB.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
work=${1:-/tmp/ombrel-dedupe-bench}
build=${BENCH_BUILD:-$repo/build-bench}  # BENCH_BUILD: a build folder to reuse
mkdir -p "$work"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOMBREL_BENCH=ON >/dev/null
cmake --build "$build" --target ombrel_md5_file ombrel_md5_bench ombrel_smartref_bench -j 2 >/dev/null

seconds() { python3 -c 'import time; print(f"{time.monotonic():.6f}")'; }
elapsed() { python3 -c "print(f'{$2 - $1:.3f}')"; }
mbps() { python3 -c "print(f'{$1 / $2 / 1e6:.1f}')"; }

# Drops the page-cache pages of every file below $1.
evict() {
  sync
  python3 - "$1" <<'EOF'
import os, sys
root = sys.argv[1]
paths = [root] if os.path.isfile(root) else [os.path.join(d, f) for d, _, fs in os.walk(root) for f in fs]
for p in paths:
    fd = os.open(p, os.O_RDONLY)
    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
    os.close(fd)
EOF
}

if [ "${MD5:-1}" = 1 ]; then  # MD5=0 leaves the throughput part out
echo "== MD5 throughput, 1 GiB file, page cache warm, best of 3"
big=$work/md5-1g.bin
[ -f "$big" ] || head -c 1073741824 /dev/urandom > "$big"
size=$(stat -c %s "$big")
cat "$big" > /dev/null
best_ours=999; best_md5sum=999
for _ in 1 2 3; do
  t0=$(seconds); ours=$("$build/bench/ombrel_md5_file" "$big" 2>/dev/null | cut -d' ' -f1); t1=$(seconds)
  t=$(elapsed "$t0" "$t1"); best_ours=$(python3 -c "print(min($best_ours, $t))")
  t0=$(seconds); theirs=$(md5sum "$big" | cut -d' ' -f1); t1=$(seconds)
  t=$(elapsed "$t0" "$t1"); best_md5sum=$(python3 -c "print(min($best_md5sum, $t))")
done
[ "$ours" = "$theirs" ] || { echo "digests differ: $ours $theirs"; exit 1; }
echo "digest $ours (both)"
echo "ombrel_md5_file: $best_ours s, $(mbps "$size" "$best_ours") MB/s"
echo "md5sum:          $best_md5sum s, $(mbps "$size" "$best_md5sum") MB/s"
"$build/bench/ombrel_md5_bench" --benchmark_min_time=1 2>/dev/null | grep BM_

fi

echo
echo "== Linking pass over a generated tree"
tree=$work/tree
if [ ! -f "$work/tree.done" ]; then
  rm -rf "$tree"
  python3 - "$tree" <<'EOF'
import os, random, shutil, sys
root = sys.argv[1]
rnd = random.Random(6)
def write(path, size):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        left = size
        while left:
            n = min(left, 1 << 20)
            f.write(os.urandom(n))
            left -= n
files = []
for i in range(900):    # photos: 1 to 8 MiB
    p = f"{root}/photos/{i // 100:02d}/IMG_{i:04d}.jpg"
    write(p, rnd.randint(1 << 20, 8 << 20)); files.append(p)
for g in range(5):      # fixed-size files of different content
    for i in range(5):
        p = f"{root}/raw/set{g}/frame{i}.raw"
        write(p, 4 << 20); files.append(p)
for i in range(2000):   # small documents: 1 byte to 64 KiB
    p = f"{root}/docs/{i // 200:02d}/doc{i:04d}.txt"
    write(p, rnd.randint(1, 65536)); files.append(p)
dups = rnd.sample(files, len(files) * 3 // 100)   # 3 % copied elsewhere
for n, p in enumerate(dups):
    q = f"{root}/backup/{n:03d}_{os.path.basename(p)}"
    os.makedirs(os.path.dirname(q), exist_ok=True)
    shutil.copyfile(p, q)
EOF
  touch "$work/tree.done"
fi
echo "tree: $(du -sb "$tree" | cut -f1) bytes in $(find "$tree" -type f | wc -l) files"

"$build/bench/ombrel_smartref_bench" --list-colliding "$tree" > "$work/colliding.txt"
colliding_bytes=$(python3 -c 'import os,sys; print(sum(os.path.getsize(l.rstrip("\n")) for l in open(sys.argv[1])))' "$work/colliding.txt")
echo "size-colliding files: $(wc -l < "$work/colliding.txt"), $colliding_bytes bytes"

for cache in cold warm; do
  echo "-- page cache $cache"
  [ $cache = cold ] && evict "$tree"
  [ $cache = warm ] && find "$tree" -type f -exec cat {} + > /dev/null
  t0=$(seconds); tr '\n' '\0' < "$work/colliding.txt" | xargs -0 cat > /dev/null; t1=$(seconds)
  echo "reading the colliding files once (cat): $(elapsed "$t0" "$t1") s"
  [ $cache = cold ] && evict "$tree"
  "$build/bench/ombrel_smartref_bench" "$tree" | sed 's/^/ombrel linking /'
  if command -v rdfind > /dev/null; then
    [ $cache = cold ] && evict "$tree"
    t0=$(seconds)
    rdfind -dryrun true -makehardlinks true -outputname "$work/rdfind.txt" "$tree" > "$work/rdfind.log"
    t1=$(seconds)
    echo "rdfind -dryrun: $(elapsed "$t0" "$t1") s; $(grep -E 'not unique|can be reduced' "$work/rdfind.log" | tr '\n' ' ')"
  fi
done
