#!/usr/bin/env bash
# Recording throughput against the image-file path (not run in CI).
#
#   bench/burn_vs_image.sh [BUILD_DIR] [SIZE_MB]
#
# Builds a tree of SIZE_MB (default 1024) in a tmpfs folder, then times
#   ombrel-cli image -o FILE tree                      (the image-file path)
#   ombrel-cli --virtual-drive DISC:dvd+rw burn tree   (the recording path,
#                                                      unpaced virtual DVD+RW)
# with the medium file on the same tmpfs, and prints MB/s of each and their
# ratio. The recording path should not be the bottleneck: the target is a
# ratio of at least 0.9.
set -euo pipefail
build=${1:-build}
size_mb=${2:-1024}
cli=$(realpath "$build/ombrel-cli")
base=${TMPDIR_BENCH:-/dev/shm}
work=$(mktemp -d "$base/ombrel-burn-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/tree"
files=$(( size_mb / 16 ))
for i in $(seq 1 "$files"); do
  head -c $((16 << 20)) /dev/urandom > "$work/tree/file$i.bin"
done
echo "tree: $files files, $((files * 16)) MB in $work"

seconds() { local start end; start=$(date +%s.%N); "$@" > /dev/null; end=$(date +%s.%N); echo "$end - $start" | bc -l; }

image_s=$(seconds "$cli" image -o "$work/tree.iso" "$work/tree")
rm -f "$work/tree.iso"
burn_s=$(OMBREL_READY_POLL_MS=5 seconds "$cli" --no-system-drives --virtual-drive "$work/disc.img:dvd+rw" burn "$work/tree")

mb=$((files * 16))
printf 'image:  %6.2f s  %8.1f MB/s\n' "$image_s" "$(echo "$mb / $image_s" | bc -l)"
printf 'burn:   %6.2f s  %8.1f MB/s\n' "$burn_s" "$(echo "$mb / $burn_s" | bc -l)"
printf 'burn / image throughput: %.2f (target >= 0.9)\n' "$(echo "$image_s / $burn_s" | bc -l)"
