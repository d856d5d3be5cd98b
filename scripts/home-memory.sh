#!/usr/bin/env bash
# Resident memory at the home page, by kind of block, against the minimal EGL/GLES 1.1 program
# (home/bench/MinimalWindow.cpp) measured in the same run: heap (the software renderer keeps its
# textures there), other anonymous blocks (thread stacks, compiled shaders), each library's pages.
#   scripts/home-memory.sh BUILD_DIR   (BUILD_DIR configured with MIREVO_BUILD_BENCHMARKS=ON)
# MIREVO_BENCH_DEADLINE_MS bounds each start (10000 by default).
set -euo pipefail
if [[ "${1:-}" == "--help" || $# -lt 1 ]]; then
  sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'
  exit 0
fi
build="$1"
limit="${MIREVO_BENCH_DEADLINE_MS:-10000}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
ms() { date +%s%3N; }
# Starts CMD until PATTERN is in its output, waits settle seconds, keeps its smaps in OUT.
snapshot() {
  local out="$1" pattern="$2" settle="$3"; shift 3
  "$@" >"$tmp/log" 2>&1 &
  local pid=$! deadline=$(( $(ms) + limit ))
  until grep -q "$pattern" "$tmp/log" 2>/dev/null; do
    if (( $(ms) > deadline )); then kill "$pid" 2>/dev/null || true; echo "timeout" >&2; exit 1; fi
    sleep 0.01
  done
  sleep "$settle"
  cp "/proc/$pid/smaps" "$out"
  grep Threads "/proc/$pid/status" >"$out.threads"
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}
# kB of Rss per block kind: "[heap]", "[anon]", "[stack]", or a library's file name.
kinds() {
  awk '/^[0-9a-f]+-[0-9a-f]+ / { n = $6; if (n == "") n = "[anon]"; sub(/.*\//, "", n); next }
       /^Rss:/ { rss[n] += $2 } END { for (k in rss) print k, rss[k] }' "$1" | sort
}
snapshot "$tmp/program" "CPanelHome::Render]: first frame" 1 "$build/mirevoui" --unit "$tmp/unit"
snapshot "$tmp/minimal" "first frame" 0.3 "$build/home/home_minimal_window"
kinds "$tmp/program" >"$tmp/p"
kinds "$tmp/minimal" >"$tmp/m"
join -a1 -e 0 -o 0,1.2,2.2 "$tmp/p" "$tmp/m" | awk -v pt="$(cat "$tmp/program.threads")" '
  { d = $2 - $3; total += $2; mtotal += $3
    if ($1 == "[heap]") heap = d; else if ($1 == "[anon]") anon = d; else if ($1 == "[stack]") stack = d
    else { libs += d; if (d >= 512) big = big sprintf("  %-32s %7d kB\n", $1, d) } }
  END {
    printf "resident at the home page: %d kB, minimal program %d kB, difference %d kB\n", total, mtotal, total - mtotal
    printf "  heap (textures, pictures, pages, buffers) %7d kB\n", heap
    printf "  other anonymous blocks (stacks, shaders)  %7d kB (%s)\n", anon, pt
    printf "  main stack                                %7d kB\n", stack
    printf "  libraries and mapped files                %7d kB, of them 512 kB or more:\n%s", libs, big
  }'
