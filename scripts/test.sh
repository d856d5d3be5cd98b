#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs
# every test under a private X server; the long mixed run that watches memory runs last, beside the
# same run in a Release build of its own (MIREVO_RELEASE_BUILD, build-rel by default), where resident
# memory is the program's own. Prints CTest's summaries; exits non-zero on any failure.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MIREVO_TEST_BUILD:-$root/build-test}"
"$root/scripts/install-deps.sh"
jobs="$(nproc)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIREVO_SANITIZE=ON \
      -DMIREVO_BUILD_TESTS=ON
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Tests that need a display get a private one; the GL tests draw on Mesa's software renderer.
# -noreset: by default the server resets whenever its last client leaves and drops a connection
# that arrives meanwhile, which ends a test process that was opening its display.
export LIBGL_ALWAYS_SOFTWARE=1
screen="-screen 0 1280x800x24 -nolisten tcp -noreset"
xvfb-run -a -s "$screen" ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 300 \
  -E 'KeepsTheHeapBounded'
# The two long runs that watch memory (minutes each) come last, side by side: each measures only its
# own program, so together they take the time of one.
memlog="$(mktemp)"
xvfb-run -a -s "$screen" ctest --test-dir "$build" --output-on-failure --timeout 900 \
  -R 'KeepsTheHeapBounded' >"$memlog" 2>&1 &
sanitized=$!
status=0
"$root/scripts/memory-growth.sh" "${MIREVO_RELEASE_BUILD:-$root/build-rel}" || status=1
wait "$sanitized" || status=1
cat "$memlog"
rm -f "$memlog"
exit "$status"
