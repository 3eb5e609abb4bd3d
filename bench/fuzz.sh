#!/usr/bin/env bash
# bench/fuzz.sh [SECONDS [TARGET...]]: builds the fuzz targets (clang,
# libFuzzer, ASan/UBSan; build-fuzz) and runs each named one (default: all
# of tests/fuzz) for SECONDS (default 600) on its corpus. What a run finds
# new is kept in build-fuzz/fuzz-corpus/TARGET for the next run, never in
# the committed corpus; an input that fails is kept as
# build-fuzz/TARGET-crash-* (or -leak-, -timeout-, -oom-) and the script
# fails at the end. A failing input belongs, once its fault is fixed, in
# tests/fuzz/corpus/TARGET/ as a regression input. An input that runs longer
# than TIMEOUT seconds (default 25) counts as a hang: give more where the
# targets share the machine with other work, since the limit is wall time.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
timeout=${TIMEOUT:-25}
shift || true
export CCACHE_BASEDIR=$PWD
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DOMBREL_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target ombrel_fuzz_targets

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in tests/fuzz/*.cpp; do targets+=("$(basename "$source" .cpp)"); done
fi

status=0
for target in "${targets[@]}"; do
  found=build-fuzz/fuzz-corpus/$target
  mkdir -p "$found"
  echo "bench/fuzz.sh: $target for $seconds s" >&2
  build-fuzz/tests/fuzz/"$target" -max_total_time="$seconds" -len_control=0 -timeout="$timeout" -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="build-fuzz/$target-" "$found" "tests/fuzz/corpus/$target" || status=1
done
exit $status
