#!/usr/bin/env bash
# Start-up of the program against a minimal EGL/GLES 1.1 program that opens the same window: the
# time from exec to the first frame presented (the program's "first frame" line of the home page)
# and the resident memory then, each for both, in the same run.
#   scripts/home-start-bench.sh BUILD_DIR [RUNS]   (BUILD_DIR configured with MIREVO_BUILD_BENCHMARKS=ON)
set -euo pipefail
if [[ "${1:-}" == "--help" || $# -lt 1 ]]; then
  sed -n '2,5p' "$0" | sed 's/^# \{0,1\}//'
  exit 0
fi
build="$1"
runs="${2:-5}"
ms() { date +%s%3N; }
# Runs CMD with its output in FILE until PATTERN shows there (10 s at most); prints "ms rss_kB".
measure() {
  local file="$1" pattern="$2"; shift 2
  : >"$file"
  local t0; t0=$(ms)
  "$@" >"$file" 2>&1 &
  local pid=$!
  local deadline=$((t0 + 10000))
  until grep -q "$pattern" "$file" 2>/dev/null; do
    if (( $(ms) > deadline )); then kill "$pid" 2>/dev/null || true; echo "timeout"; return 1; fi
    sleep 0.005
  done
  local t1; t1=$(ms)
  local rss; rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  echo "$((t1 - t0)) $rss"
}
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
for i in $(seq "$runs"); do
  rm -rf "$tmp/unit"
  p=$(measure "$tmp/program.txt" "CPanelHome::Render]: first frame" "$build/mirevoui" --unit "$tmp/unit")
  b=$(measure "$tmp/minimal.txt" "first frame" "$build/home/home_minimal_window")
  echo "run $i: program ${p% *} ms ${p#* } kB, minimal window ${b% *} ms ${b#* } kB"
done
