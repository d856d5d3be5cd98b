#!/usr/bin/env bash
# The control-request target leaves no socket folder in /tmp: a stop signal removes its own, and a
# run removes the folders of runs that were killed outright (SIGKILL, a timeout's _Exit).
#   StopCleanupTest.sh FUZZ_CONTROL_REQUEST_BINARY
set -u
bin="$1"

# Starts the target for far more inputs than it gets through; prints its folder once made.
start() {
  "$bin" 100000000 >/dev/null 2>&1 &
  pid=$!
  dir=""
  for _ in $(seq 400); do
    dir="$(ls -d /tmp/mirevo-fuzz-control-"$pid"-* 2>/dev/null | head -n 1)"
    [ -n "$dir" ] && [ -S "$dir/unitctl.sock" ] && return 0
    sleep 0.05 # polling for the folder, not waiting for behaviour
  done
  echo "FAIL: pid $pid made no socket folder /tmp/mirevo-fuzz-control-$pid-*"
  kill -KILL "$pid" 2>/dev/null
  exit 1
}

for sig in TERM INT HUP; do
  start
  kill -"$sig" "$pid"
  wait "$pid" 2>/dev/null
  if [ -e "$dir" ]; then
    echo "FAIL: SIG$sig left $dir behind"
    exit 1
  fi
  echo "ok: SIG$sig removed $dir"
done

start
kill -KILL "$pid"
wait "$pid" 2>/dev/null
[ -e "$dir" ] || { echo "FAIL: the folder of a killed run should still be there"; exit 1; }
"$bin" 5 >/dev/null 2>&1 || { echo "FAIL: a short run failed"; exit 1; }
if [ -e "$dir" ]; then
  echo "FAIL: the next run did not remove $dir of the killed run"
  rm -rf "$dir"
  exit 1
fi
echo "ok: the next run removed $dir of the killed run"
