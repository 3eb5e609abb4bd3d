#!/usr/bin/env bash
# Reading a disc and the checksum pass against dd + sha256sum on the same
# medium file (not run in CI).
#
#   bench/read_vs_dd.sh [BUILD_DIR] [SIZE_MB]
#
# Burns a tree of SIZE_MB (default 1024) in a tmpfs folder onto an unpaced
# virtual DVD+R, then times on that medium file
#   ombrel-cli read OUT.iso            (the read, its SHA-256 included)
#   dd if=MEDIUM of=OUT bs=1M (the image's bytes); sha256sum OUT
# and the checksum pass of burn-iso (the image's digest before writing)
#   ombrel-cli burn-iso --checksum DIGEST IMAGE onto an empty tray (refused
#   after the digest, so only the digest pass is timed)
#   sha256sum IMAGE
# The targets are ratios of at least 1.0 (ombrel no slower; noise aside).
set -euo pipefail
source "$(dirname "$0")/recording-bench-common.sh" read "$@"
export OMBREL_READY_POLL_MS=5

"$cli" image -o "$work/x.iso" "$work/tree" > /dev/null
"$cli" --no-system-drives --virtual-drive "$work/disc.img:dvd+r" burn-iso "$work/x.iso" > /dev/null 2>&1
sectors=$(( $(stat -c %s "$work/x.iso") / 2048 ))

read_s=$(seconds "$cli" --no-system-drives --virtual-drive "$work/disc.img" read "$work/read.iso")
cmp "$work/read.iso" "$work/x.iso"
rm -f "$work/read.iso"
dd_s=$(seconds sh -c "dd if='$work/disc.img' of='$work/dd.iso' bs=1M count=$((sectors * 2048)) iflag=count_bytes,fullblock status=none && sha256sum '$work/dd.iso'")
rm -f "$work/dd.iso"

wrong=$(printf '%064d' 0)
digest_s=$(seconds sh -c "'$cli' --no-system-drives --virtual-drive '$work/none.img:none' burn-iso --checksum $wrong '$work/x.iso' 2>/dev/null || true")
sha_s=$(seconds sha256sum "$work/x.iso")

printf 'read + SHA-256:       %6.2f s  %8.1f MB/s\n' "$read_s" "$(echo "$mb / $read_s" | bc -l)"
printf 'dd + sha256sum:       %6.2f s  %8.1f MB/s\n' "$dd_s" "$(echo "$mb / $dd_s" | bc -l)"
printf 'checksum pass:        %6.2f s  %8.1f MB/s\n' "$digest_s" "$(echo "$mb / $digest_s" | bc -l)"
printf 'sha256sum:            %6.2f s  %8.1f MB/s\n' "$sha_s" "$(echo "$mb / $sha_s" | bc -l)"
printf 'read / dd+sha256sum throughput: %.2f (target >= 1.0)\n' "$(echo "$dd_s / $read_s" | bc -l)"
printf 'checksum / sha256sum throughput: %.2f (target >= 1.0)\n' "$(echo "$sha_s / $digest_s" | bc -l)"
