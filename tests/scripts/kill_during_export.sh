#!/usr/bin/env bash
# Kills the program with SIGKILL, SIGTERM and SIGINT in turn at many moments
# of a run that rewrites a large log, and checks after each kill that the
# log is whole (either the old one or the new one, byte for byte) and that
# no new log of the killed run (".orvane-*.tmp") is left beside it.
# Usage: tests/scripts/kill_during_export.sh [path/to/orvane] [tries]
set -euo pipefail
bin=${1:-build/release/orvane}
tries=${2:-200}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree"
for d in $(seq 1 40); do
  mkdir -p "$work/tree/d$d"
  for f in $(seq 1 500); do printf '%s' "$d-$f" > "$work/tree/d$d/file-with-a-longer-name-$f"; done
done
"$bin" -outputfile="$work/old.log" -subdirs "$work/tree" > /dev/null
echo "changed" > "$work/tree/d1/file-with-a-longer-name-1"
cp "$work/old.log" "$work/master.log"
"$bin" -inputfile="$work/master.log" -outputfile="$work/new.log" -subdirs "$work/tree" > /dev/null
run_ms=$( { /usr/bin/time -f %e "$bin" -outputfile="$work/timing.log" -subdirs "$work/tree" > /dev/null; } 2>&1 )
echo "one run: ${run_ms}s, log $(stat -c %s "$work/old.log") bytes"
old=0; new=0; left=0
signals=(KILL TERM INT)
for i in $(seq 1 "$tries"); do
  cp "$work/old.log" "$work/master.log"
  "$bin" -inputfile="$work/master.log" -outputfile="$work/master.log" -subdirs "$work/tree" > /dev/null &
  pid=$!
  # Spread the kills over the whole run, the export at its end included.
  sleep "$(awk -v i="$i" -v n="$tries" -v t="$run_ms" 'BEGIN { printf "%.4f", t * 1.2 * i / n }')"
  kill -s "${signals[$((i % 3))]}" "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if cmp -s "$work/master.log" "$work/old.log"; then
    old=$((old + 1))
  elif cmp -s "$work/master.log" "$work/new.log"; then
    new=$((new + 1))
  else
    echo "try $i: the log is neither the old nor the new one" >&2
    exit 1
  fi
  for leftover in "$work"/.orvane-*.tmp; do
    if [ -e "$leftover" ]; then
      echo "try $i (SIG${signals[$((i % 3))]}): $(basename "$leftover") was left behind" >&2
      left=$((left + 1))
      rm -f "$leftover"
    fi
  done
done
echo "$tries kills: old log whole $old times, new log whole $new times, never anything else; $left files left behind"
[ "$left" -eq 0 ]
