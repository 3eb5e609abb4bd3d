# Shared by the recording benchmarks (sourced): arguments, a random tree of
# 16 MB files in a tmpfs work folder removed on exit, and a timer.
#   usage in a script: source "$(dirname "$0")/recording-bench-common.sh" NAME "$@"
# sets cli, work, files, mb; defines seconds COMMAND... (wall seconds).
bench_name=$1
build=${2:-build}
size_mb=${3:-1024}
cli=$(realpath "$build/ombrel-cli")
base=${TMPDIR_BENCH:-/dev/shm}
work=$(mktemp -d "$base/ombrel-$bench_name-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/tree"
files=$(( size_mb / 16 ))
for i in $(seq 1 "$files"); do
  head -c $((16 << 20)) /dev/urandom > "$work/tree/file$i.bin"
done
mb=$((files * 16))
echo "tree: $files files, $mb MB in $work"

seconds() { local start end; start=$(date +%s.%N); "$@" > /dev/null; end=$(date +%s.%N); echo "$end - $start" | bc -l; }
