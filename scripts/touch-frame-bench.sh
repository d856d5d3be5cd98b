#!/usr/bin/env bash
# Touch to the next frame, seen from outside: home_touch_probe (home/bench/TouchFrameProbe.cpp)
# watches the screen's pixels and times a press until they change, on the program's home page (an
# X click on the Phone tile, released off the tile so that no page opens, and "unitctl touch drag"
# from the tile) and on the minimal EGL program (home_minimal_window --click), in the same run.
#   scripts/touch-frame-bench.sh BUILD_DIR [RUNS]   (BUILD_DIR configured with MIREVO_BUILD_BENCHMARKS=ON)
# Needs an X display of at least 800 x 480 (xvfb-run). MIREVO_BENCH_DEADLINE_MS bounds each start.
set -euo pipefail
if [[ "${1:-}" == "--help" || $# -lt 1 ]]; then
  sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'
  exit 0
fi
build="$1"
runs="${2:-7}"
limit="${MIREVO_BENCH_DEADLINE_MS:-10000}"
probe="$build/home/home_touch_probe"
tile=(--region 405 58 120 128) # the Phone tile of the 800 x 480 home page
tmp="$(mktemp -d)"
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$tmp"; }
trap cleanup EXIT
ms() { date +%s%3N; }
# Starts CMD with its output in FILE and waits for PATTERN there; the pid in $started.
start() {
  local file="$1" pattern="$2"; shift 2
  "$@" >"$file" 2>&1 &
  started=$!
  pids+=("$started")
  local deadline=$(( $(ms) + limit ))
  until grep -q "$pattern" "$file" 2>/dev/null; do
    if (( $(ms) > deadline )); then echo "timeout" >&2; exit 1; fi
    sleep 0.01
  done
}
median() { awk '/^median/ {print $2}'; }
start "$tmp/program.log" "CPanelHome::Render]: first frame" "$build/mirevoui" --unit "$tmp/unit"
sleep 1.5 # the start-up's own frames end
click=$("$probe" --runs "$runs" --click 465 120 --release-at 620 430 "${tile[@]}" | tee "$tmp/click" | median)
touch=$("$probe" --runs "$runs" "${tile[@]}" --exec "$build/sim/unitctl" --unit "$tmp/unit" \
          touch drag 465 120 620 430 120 | tee "$tmp/touch" | median)
kill "$started"; wait "$started" 2>/dev/null || true
start "$tmp/minimal.log" "first frame" "$build/home/home_minimal_window" --click 120
minimal=$("$probe" --runs "$runs" --click 465 120 "${tile[@]}" | tee "$tmp/minimal" | median)
kill "$started"; wait "$started" 2>/dev/null || true
echo "X click -> next frame: program ${click} ms, minimal program ${minimal} ms," \
     "ratio $(awk -v a="$click" -v b="$minimal" 'BEGIN {printf "%.2f", a / b}') (medians of $runs)"
echo "unitctl touch -> next frame: program ${touch} ms (the unitctl process included)," \
     "ratio to the minimal program's click $(awk -v a="$touch" -v b="$minimal" 'BEGIN {printf "%.2f", a / b}')"
