#!/usr/bin/env bash
# Installs what is missing, builds the program and unitctl, and runs the program on the virtual
# unit in ./unit (or the folder given with --unit). Without a display it runs under a private Xvfb
# and writes a screenshot every 5 seconds to <unit>/screens. SIGTERM or Ctrl-C end the program
# the way closing its window does. The unit keeps running across power cuts and resets of its
# MCU (scripts/unit-boot.sh starts the program again).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${MIREVO_BUILD:-$root/build}"
"$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMIREVO_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target mirevoui unitctl

args=("$@")
unit=""
shots=0
for ((i = 0; i < ${#args[@]}; ++i)); do
  case "${args[i]}" in
    --unit) if ((i + 1 < ${#args[@]})); then unit="${args[i + 1]}"; fi ;;
    --unit=*) unit="${args[i]#--unit=}" ;;
    --screenshots | --screenshots=*) shots=1 ;;
  esac
done
if [ -z "$unit" ]; then
  unit="$root/unit"
  args=(--unit "$unit" "${args[@]}")
fi
echo "run: unit $unit; control it with: $build/sim/unitctl --unit $unit help"

if [ -n "${DISPLAY:-}" ]; then
  exec "$root/scripts/unit-boot.sh" "$build/mirevoui" "${args[@]}"
fi

if [ $shots -eq 0 ]; then
  mkdir -p "$unit/screens"
  rm -f "$unit/screens"/shot-*.png
  args+=(--screenshots "$unit/screens")
  echo "run: no display: running under Xvfb, a screenshot every 5 s in $unit/screens/shot-NNNN.png"
fi
# xvfb-run stays in between: the boot loop's own pid gets the signals this script receives.
# -noreset: a program restarted by the boot loop connects while its predecessor's connection
# closes; a server resetting then would drop the new one.
pidfile="$(mktemp)"
trap 'rm -f "$pidfile"' EXIT
xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp -noreset" \
  sh -c 'echo $$ >"$0"; exec "$@"' "$pidfile" "$root/scripts/unit-boot.sh" "$build/mirevoui" "${args[@]}" &
runner=$!
forward() {
  local pid
  pid="$(cat "$pidfile" 2>/dev/null || true)"
  if [ -n "$pid" ]; then kill -TERM "$pid" 2>/dev/null || true; else kill -TERM "$runner" 2>/dev/null || true; fi
}
trap forward TERM INT HUP
while kill -0 "$runner" 2>/dev/null; do wait "$runner" || true; done
status=0
wait "$runner" || status=$?
exit $status
