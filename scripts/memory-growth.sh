#!/usr/bin/env bash
# The long seeded mix of actions in the plain Release build, where the resident size is the
# program's own: 10,000 actions after a warm-up may grow it by at most 2 MB. (The sanitizer build
# runs the same test for the heap; its resident size is mostly the sanitizer's shadow memory.)
#   scripts/memory-growth.sh [BUILD_DIR]   (build-rel by default; configured and built here)
# MIREVO_JOBS sets the build's parallel jobs (all cores by default).
set -euo pipefail
if [[ "${1:-}" == "--help" ]]; then
  sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'
  exit 0
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-rel}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMIREVO_BUILD_TESTS=ON >/dev/null
cmake --build "$build" -j "${MIREVO_JOBS:-$(nproc)}" --target program_tests
export LIBGL_ALWAYS_SOFTWARE=1
xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp -noreset" \
  "$build/tests/program_tests" --gtest_filter='*KeepsTheHeapBounded*'
