#!/usr/bin/env bash
# Measures the trading layer against its floor (bench/TradeBench.cpp says what each part does):
#   1. the record reader on 1 MiB of demand records against a memchr scan of the same bytes;
#   2. a 20-row demand page through the client against a bare libcurl POST of the same envelope,
#      fake-exchange running as its own process, the two in turns, the ratio printed;
#   3. the peak memory of a call whose answer is just under 32 MiB, per byte of answer;
#   4. the instructions of one full poll of the main window with both demand lists refilled,
#      counted by valgrind's callgrind over the polls only (--collect-atstart=no; the bench
#      toggles collection around them), divided by their number.
# Needs a RelWithDebInfo or Release build (BUILD_DIR, default build/) and valgrind.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$top/build}"
polls="${POLLS:-10}"

cmake --build "$build" --parallel 6 --target kestrona_bench fake-exchange
bench="$build/bench/kestrona_bench"

echo "== reader and call =="
"$bench"

echo
echo "== memory =="
"$bench" --memory

echo
echo "== one full poll, callgrind =="
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
QT_QPA_PLATFORM=offscreen valgrind --tool=callgrind --collect-atstart=no \
  --callgrind-out-file="$out/callgrind.out" "$bench" --poll "$polls" >"$out/log" 2>&1 || {
  cat "$out/log"
  exit 1
}
grep -v '^==' "$out/log" || true
total="$(sed -n 's/^summary: *//p; s/^totals: *//p' "$out/callgrind.out" | head -n1 | awk '{print $1}')"
echo "instructions over $polls polls: $total"
echo "instructions per poll: $((total / polls))"
