#!/usr/bin/env bash
# Start-up of the program against a minimal EGL/GLES 1.1 program that opens the same window: the
# time from exec to the first frame presented (the program's "first frame" line of the home page)
# and the resident memory then, on a fresh unit and on a unit used before, each paired in one run.
#   scripts/home-start-bench.sh BUILD_DIR [RUNS]   (BUILD_DIR configured with MIREVO_BUILD_BENCHMARKS=ON)
# MIREVO_BENCH_DEADLINE_MS bounds one start (10000 by default).
set -euo pipefail
if [[ "${1:-}" == "--help" || $# -lt 1 ]]; then
  sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'
  exit 0
fi
build="$1"
runs="${2:-5}"
limit="${MIREVO_BENCH_DEADLINE_MS:-10000}"
ms() { date +%s%3N; }
# Runs CMD with its output in FILE until PATTERN shows there; prints "ms rss_kB".
measure() {
  local file="$1" pattern="$2"; shift 2
  : >"$file"
  local t0; t0=$(ms)
  "$@" >"$file" 2>&1 &
  local pid=$!
  local deadline=$((t0 + limit))
  until grep -q "$pattern" "$file" 2>/dev/null; do
    if (( $(ms) > deadline )); then kill "$pid" 2>/dev/null || true; echo "timeout" >&2; return 1; fi
    sleep 0.002
  done
  local t1; t1=$(ms)
  local rss; rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$((t1 - t0)) $rss"
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
first="CPanelHome::Render]: first frame"
: >"$tmp/rows"
for i in $(seq "$runs"); do
  rm -rf "$tmp/unit"
  f=$(measure "$tmp/program.txt" "$first" "$build/mirevoui" --unit "$tmp/unit")
  bf=$(measure "$tmp/minimal.txt" "first frame" "$build/home/home_minimal_window")
  u=$(measure "$tmp/program.txt" "$first" "$build/mirevoui" --unit "$tmp/unit")
  bu=$(measure "$tmp/minimal.txt" "first frame" "$build/home/home_minimal_window")
  echo "run $i: fresh unit ${f% *} ms ${f#* } kB (minimal ${bf% *} ms ${bf#* } kB);" \
       "used unit ${u% *} ms ${u#* } kB (minimal ${bu% *} ms ${bu#* } kB)"
  echo "${f% *} ${bf% *} ${u% *} ${bu% *} ${u#* } ${bu#* }" >>"$tmp/rows"
done
col() { awk -v c="$1" '{print $c}' "$tmp/rows" | median; }
ratio() { awk -v c="$1" -v d="$2" '{printf "%.3f\n", $c / ($d > 0 ? $d : 1)}' "$tmp/rows" | median; }
echo "median fresh unit: $(col 1) ms, minimal $(col 2) ms, ratio $(ratio 1 2) (pair by pair)"
echo "median used unit: $(col 3) ms, minimal $(col 4) ms, ratio $(ratio 3 4)"
echo "median resident at the home page (used unit): $(col 5) kB, minimal $(col 6) kB, difference $(awk '{print $5 - $6}' "$tmp/rows" | median) kB"
