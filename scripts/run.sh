#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it on the virtual unit in ./unit
# (or the folder given with --unit). Without a display it runs under a private Xvfb.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MIREVO_BUILD:-$root/build}"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIREVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target mirevoui
args=("$@")
has_unit=0
for a in "${args[@]}"; do [ "$a" = "--unit" ] && has_unit=1; done
if [ $has_unit -eq 0 ]; then args=(--unit "$root/unit" "${args[@]}"); fi
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$build/mirevoui" "${args[@]}"
fi
exec "$build/mirevoui" "${args[@]}"
