#!/usr/bin/env bash
# CPU time of a still home page: the program's user + system time (all its threads, the software
# renderer's and those that ended included: /proc/PID/stat) over SECONDS of a home page nobody
# touches, as a share of one core, against the minimal EGL program (home/bench/MinimalWindow.cpp)
# idle for as long in the same run.
#   scripts/home-cpu.sh BUILD_DIR [SECONDS]   (BUILD_DIR configured with MIREVO_BUILD_BENCHMARKS=ON)
# Needs an X display (xvfb-run). MIREVO_BENCH_DEADLINE_MS bounds each start (10000 by default).
set -euo pipefail
if [[ "${1:-}" == "--help" || $# -lt 1 ]]; then
  sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'
  exit 0
fi
build="$1"
seconds="${2:-15}"
limit="${MIREVO_BENCH_DEADLINE_MS:-10000}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
ms() { date +%s%3N; }
ticks="$(getconf CLK_TCK)"
# utime + stime of the process in clock ticks (fields 14 and 15; the name in parentheses may hold
# spaces, so they are counted after it).
cputicks() {
  [[ -r "/proc/$1/stat" ]] || { echo "failed: the measured program ended" >&2; exit 1; }
  sed 's/^.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'
}
# Starts CMD until PATTERN is in its output, lets it settle, then prints its share of one core (%)
# over the measured seconds.
measure() {
  local pattern="$1" settle="$2"; shift 2
  "$@" >"$tmp/log" 2>&1 &
  local pid=$!
  local deadline=$(( $(ms) + limit ))
  until grep -q "$pattern" "$tmp/log" 2>/dev/null; do
    if (( $(ms) > deadline )); then kill "$pid" 2>/dev/null || true; echo "timeout" >&2; exit 1; fi
    sleep 0.01
  done
  sleep "$settle"
  local c0 t0 c1 t1
  c0=$(cputicks "$pid"); t0=$(ms)
  sleep "$seconds"
  c1=$(cputicks "$pid"); t1=$(ms)
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  awk -v c=$(( c1 - c0 )) -v t=$(( t1 - t0 )) -v hz="$ticks" 'BEGIN {printf "%.2f", 100 * c / hz / (t / 1000)}'
}
program=$(measure "CPanelHome::Render]: first frame" 3 "$build/mirevoui" --unit "$tmp/unit")
# --click keeps it up (idle, waiting for presses) for the whole measurement.
minimal=$(measure "first frame" 1 "$build/home/home_minimal_window" --click $(( seconds + 5 )))
echo "CPU at a still home page over ${seconds} s: program ${program} % of a core," \
     "minimal program idle ${minimal} %"
