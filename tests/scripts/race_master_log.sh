#!/usr/bin/env bash
# Starts two runs at the same moment that share one master log, each over a
# folder of its own in which one file changed, round after round, and checks
# after each round that the log holds both runs' updates: the second run
# waits for the first instead of both reading the old log and the last one
# writing over the other's update.
# Usage: tests/scripts/race_master_log.sh [path/to/orvane] [rounds]
set -euo pipefail
bin=${1:-build/release/orvane}
rounds=${2:-100}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/A" "$work/B"
for f in $(seq 1 200); do
  printf 'a%s' "$f" > "$work/A/file-$f"
  printf 'b%s' "$f" > "$work/B/file-$f"
done
log="$work/master.log"
lost=0
waited=0
for round in $(seq 1 "$rounds"); do
  printf 'A changed in round %s' "$round" > "$work/A/file-1"
  printf 'B changed in round %s' "$round" > "$work/B/file-1"
  "$bin" -inputfile="$log" -outputfile="$log" "$work/A" > /dev/null 2> "$work/err-a" &
  "$bin" -inputfile="$log" -outputfile="$log" "$work/B" > /dev/null 2> "$work/err-b" &
  wait
  cat "$work/err-a" "$work/err-b" | grep -q '^Waiting for' && waited=$((waited + 1))
  # The log as text: digest, length and path of every row.
  text=$(iconv -f UTF-16 -t UTF-8 "$log")
  for side in A B; do
    want="$(printf '%s changed in round %s' "$side" "$round" | openssl dgst -sha3-512 -r | cut -d' ' -f1)"
    if ! grep -q "^$want	.*	$work/$side/file-1"$'\r'"\?$" <<< "$text"; then
      echo "round $round: the update of $side is missing" >&2
      lost=$((lost + 1))
    fi
  done
  rows=$(grep -c . <<< "$text")
  if [ "$rows" -ne 400 ]; then
    echo "round $round: $rows rows instead of 400" >&2
    lost=$((lost + 1))
  fi
done
echo "$rounds rounds of two runs at once: $lost updates or rows lost; one run waited for the other in $waited rounds"
[ "$lost" -eq 0 ]
