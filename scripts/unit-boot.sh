#!/usr/bin/env bash
# The unit's boot loop: runs PROGRAM ARGS... and starts it again whenever the virtual unit's MCU
# ended it with a power cut (80; the next start waits for "unitctl mcu ignition on"), a reset
# (81) or the ignition coming on while the unit was off (82). Any other exit status ends the loop
# with that status. SIGTERM, SIGINT and SIGHUP go to the running program and end the loop.
set -u
usage="usage: unit-boot.sh PROGRAM [ARGS...]  (runs PROGRAM again after each power cut or reset)"
if [ $# -ge 1 ] && [ "$1" = "--help" ]; then
  echo "$usage"
  exit 0
fi
if [ $# -lt 1 ]; then
  echo "$usage" >&2
  exit 2
fi
child=0
stopping=0
forward() {
  stopping=1
  if [ "$child" -gt 0 ]; then kill -TERM "$child" 2>/dev/null || true; fi
}
trap forward TERM INT HUP
while :; do
  "$@" &
  child=$!
  if [ $stopping -eq 1 ]; then kill -TERM "$child" 2>/dev/null || true; fi
  status=0
  # wait returns early for a trapped signal; the program is still running then.
  while :; do
    wait "$child"
    status=$?
    kill -0 "$child" 2>/dev/null || break
  done
  child=0
  if [ $stopping -eq 1 ]; then exit "$status"; fi
  case $status in
    80) echo "unit-boot: the MCU cut the power; \"unitctl mcu ignition on\" starts the unit again" >&2 ;;
    81) echo "unit-boot: the MCU reset the unit; it boots again" >&2 ;;
    82) echo "unit-boot: ignition on; the unit boots" >&2 ;;
    *) exit "$status" ;;
  esac
done
