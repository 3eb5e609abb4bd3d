#!/usr/bin/env bash
# The verify pass after a recording against producing the image (not run in CI).
#
#   bench/verify_vs_image.sh [BUILD_DIR] [SIZE_MB]
#
# Builds a tree of SIZE_MB (default 1024) in a tmpfs folder, then times
#   ombrel-cli image -o FILE tree                       (producing the image)
#   ombrel-cli --virtual-drive DISC:dvd+rw burn tree    (unpaced virtual DVD+RW)
#   the same burn with --verify onto a fresh medium
# and prints MB/s of producing the image and of the verify pass alone (the
# second burn's time less the first's). The verify produces the image again
# and reads the medium back beside it, so it should be no slower than the
# image is produced: the target is a ratio of at least 1.0 (noise aside).
set -euo pipefail
source "$(dirname "$0")/recording-bench-common.sh" verify "$@"
burn() { OMBREL_READY_POLL_MS=5 seconds "$cli" --no-system-drives --virtual-drive "$1:dvd+rw" burn "${@:2}" "$work/tree"; }

image_s=$(seconds "$cli" image -o "$work/tree.iso" "$work/tree")
rm -f "$work/tree.iso"
burn_s=$(burn "$work/plain.img")
rm -f "$work/plain.img"*
verified_s=$(burn "$work/verified.img" --verify)
verify_s=$(echo "$verified_s - $burn_s" | bc -l)

printf 'image:        %6.2f s  %8.1f MB/s\n' "$image_s" "$(echo "$mb / $image_s" | bc -l)"
printf 'burn:         %6.2f s  %8.1f MB/s\n' "$burn_s" "$(echo "$mb / $burn_s" | bc -l)"
printf 'burn+verify:  %6.2f s\n' "$verified_s"
printf 'verify pass:  %6.2f s  %8.1f MB/s\n' "$verify_s" "$(echo "$mb / $verify_s" | bc -l)"
printf 'verify / image throughput: %.2f (target >= 1.0)\n' "$(echo "$image_s / $verify_s" | bc -l)"
