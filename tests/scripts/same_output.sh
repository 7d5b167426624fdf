#!/usr/bin/env bash
# Runs two builds of the program the same way over a real tree and compares
# everything they produce byte for byte: standard output, standard error,
# exit code and the logs. For changes that must not change behaviour.
# Three runs each: a first run that writes a log of the whole tree; a run
# that reads that log and rewrites it with all four reports over a folder,
# fifty files named one by one, a missing folder and a folder typed with
# a trailing separator; and a run that prints the list of two folders
# against the log.
# Usage: tests/scripts/same_output.sh OLD_BINARY NEW_BINARY [TREE]
#   (TREE: default /usr/share; it must not change while the script runs)
set -euo pipefail
[ $# -ge 2 ] || { sed -n '10,11p' "$0" >&2; exit 2; }
old=$(realpath "$1") new=$(realpath "$2") tree=${3:-/usr/share}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mapfile -t folders < <(find "$tree" -mindepth 1 -maxdepth 1 -type d | sort | head -4)
[ ${#folders[@]} -ge 4 ] || { echo "$tree needs four folders" >&2; exit 2; }
mapfile -t some_files < <(find "$tree" -mindepth 2 -maxdepth 2 -type f | sort | head -50)
echo "folders: ${folders[*]}; ${#some_files[@]} files named one by one"

run() {  # side, step, arguments...
  local side=$1 step=$2 bin=$old
  shift 2
  [ "$side" = new ] && bin=$new
  set +e
  (cd "$work/$side" && "$bin" "$@" >"$step-out.txt" 2>"$step-err.txt")
  echo $? >"$work/$side/$step-code.txt"
  set -e
}
for side in old new; do
  mkdir -p "$work/$side"
  run $side 1 -outputfile=first.log -subdirs "$tree"
  cp "$work/$side/first.log" "$work/$side/master.log"
  run $side 2 -inputfile=master.log -outputfile=master.log -subdirs -showdeleted -shownew \
    -showdouble -showchanged "${folders[0]}" "${some_files[@]}" "$tree/no-such-folder" "${folders[2]}/"
  run $side 3 -inputfile=master.log "${folders[3]}" "${folders[2]}/"
done
differ=0
for name in first.log master.log {1,2,3}-{out,err,code}.txt; do
  if cmp -s "$work/old/$name" "$work/new/$name"; then verdict=same; else verdict=DIFFERS; differ=$((differ + 1)); fi
  printf '%-12s %12s bytes  %s\n' "$name" "$(stat -c %s "$work/new/$name")" "$verdict"
done
echo "$differ of 11 files differ"
[ "$differ" -eq 0 ]
