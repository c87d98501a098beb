#!/bin/sh
# Builds and runs the URL parser benchmark; prints its table.
# Usage: bench/url/run_bench_url.sh [BUILD_DIR] [repetitions] [rounds]
set -eu
build="${1:-build}"
here="$(cd "$(dirname "$0")/../.." && pwd)"
[ -f "$build/build.ninja" ] || cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" bench_url >/dev/null
exec "$build/bench/url/bench_url" "${2:-200}" "${3:-7}"
