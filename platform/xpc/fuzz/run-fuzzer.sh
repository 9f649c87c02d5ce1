#!/bin/sh
# Builds the decoder fuzz target with clang's libFuzzer and runs it.
#   run-fuzzer.sh [seconds (default 60, at most 60)] [build folder]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
seconds=${1:-60}
[ "$seconds" -gt 60 ] && seconds=60
build=${2:-$here/../../../build/xpc-fuzz}
CXX=${CXX_FUZZ:-clang++}
command -v "$CXX" >/dev/null 2>&1 || { echo "run-fuzzer: $CXX not found" >&2; exit 1; }

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$CXX" >/dev/null
cmake --build "$build" >/dev/null
mkdir -p "$build/corpus" "$build/seeds" "$build/artifacts"
"$build/xpc_fuzz_seeds" "$build/seeds"
exec "$build/xpc_frame_fuzzer" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/" "$build/corpus" "$build/seeds"
