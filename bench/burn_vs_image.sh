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
source "$(dirname "$0")/recording-bench-common.sh" burn "$@"

image_s=$(seconds "$cli" image -o "$work/tree.iso" "$work/tree")
rm -f "$work/tree.iso"
burn_s=$(OMBREL_READY_POLL_MS=5 seconds "$cli" --no-system-drives --virtual-drive "$work/disc.img:dvd+rw" burn "$work/tree")

printf 'image:  %6.2f s  %8.1f MB/s\n' "$image_s" "$(echo "$mb / $image_s" | bc -l)"
printf 'burn:   %6.2f s  %8.1f MB/s\n' "$burn_s" "$(echo "$mb / $burn_s" | bc -l)"
printf 'burn / image throughput: %.2f (target >= 0.9)\n' "$(echo "$image_s / $burn_s" | bc -l)"
