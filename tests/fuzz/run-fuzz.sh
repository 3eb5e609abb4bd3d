#!/usr/bin/env bash
# tests/fuzz/run-fuzz.sh TARGET CORPUS SECONDS: runs one fuzz target for
# SECONDS on the inputs of CORPUS. Every input of CORPUS is run first, so a
# fault found once (its input kept there) fails the run again if it comes
# back. What the run finds new goes to a scratch folder, never into CORPUS;
# an input that fails is kept in the working folder (crash-*, leak-*, ...)
# and the run fails.
set -euo pipefail
target=$1 corpus=$2 seconds=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# One process; inputs as long as the longest of CORPUS (4 KiB at least) from the start.
"$target" -max_total_time="$seconds" -len_control=0 -timeout=25 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$PWD/$(basename "$target")-" "$scratch" "$corpus"
