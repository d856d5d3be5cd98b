#!/usr/bin/env bash
# Builds the fuzz targets for libFuzzer with clang (AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each for a while, starting from its seeds; the corpus grows in build-fuzz/corpus/<target>.
#   scripts/fuzz.sh [SECONDS [TARGET...]]     (default 60 seconds, every target)
# A failing input is left as build-fuzz/crash-<target>-*; "build/<dir>/fuzz_x FILE" of the normal
# build repeats it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MIREVO_FUZZ_BUILD:-$root/build-fuzz}"
seconds="${1:-60}"
shift || true
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMIREVO_SANITIZE=ON -DMIREVO_BUILD_TESTS=OFF -DMIREVO_LIBFUZZER=ON >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(cmake --build "$build" --target help | sed -n 's/^\(fuzz_[a-z0-9_]*\):.*/\1/p' | sort -u)
fi
cmake --build "$build" -j "${MIREVO_JOBS:-8}" --target "${targets[@]}"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LIBGL_ALWAYS_SOFTWARE=1
run=()
if [ -z "${DISPLAY:-}" ]; then run=(xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp -noreset"); fi
status=0
for t in "${targets[@]}"; do
  bin="$(find "$build" -name "$t" -type f -perm -u+x | head -n 1)"
  corpus="$build/corpus/$t"
  mkdir -p "$corpus"
  echo "== $t: $seconds s"
  if ! (cd "$build" && MIREVO_FUZZ_SEEDS="$corpus" "${run[@]}" "$bin" "$corpus" -max_total_time="$seconds" \
        -artifact_prefix="$build/crash-$t-" -print_final_stats=1 2>"$build/$t.log"); then
    echo "   FAILED: see $build/$t.log"
    status=1
  fi
  grep -E "stat::number_of_executed_units|cov:" "$build/$t.log" | tail -n 2 | sed 's/^/   /'
done
exit $status
