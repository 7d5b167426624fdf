#!/usr/bin/env bash
# A long run under the sanitizer build: a tree of 200,000 files and an old
# log of 1,000,000 lines (the tree's files and 800,000 elsewhere), with every
# report asked for. Any sanitizer report fails the run.
# Usage: tests/scripts/soak.sh [path/to/sanitized/orvane] [files] [log lines]
set -euo pipefail
bin=${1:-build/sanitize/orvane}
files=${2:-200000}
lines=${3:-1000000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
python3 - "$work" "$files" "$lines" <<'PY'
import os, sys, hashlib
work, files, lines = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
tree = os.path.join(work, "tree")
with open(os.path.join(work, "old.log"), "wb") as log:
    log.write(b"\xff\xfe")
    for i in range(files):
        d = os.path.join(tree, "dir%03d" % (i % 1000))
        os.makedirs(d, exist_ok=True)
        p = os.path.join(d, "file-%07d.dat" % i)
        with open(p, "wb") as f:
            f.write(b"%d" % (i // 3))  # every third file has two doubles
        # One in ten lines disagrees with the file, so the run finds changes.
        digest = hashlib.sha3_512(b"%d" % (i // 3 + (i % 10 == 0))).hexdigest()
        log.write(("%s\t%d\t%s\r\n" % (digest, 1, p)).encode("utf-16-le"))
    for i in range(lines - files):
        p = "/elsewhere/archive/%04d/some-longer-file-name-%07d.bin" % (i % 5000, i)
        log.write(("%s\t%d\t%s\r\n" % ("%0128x" % i, i, p)).encode("utf-16-le"))
PY
echo "tree and log ready: $(du -sh "$work" | cut -f1)"
/usr/bin/time -f "%e s, peak %M KB" "$bin" -inputfile="$work/old.log" -outputfile="$work/new.log" \
  -subdirs -showdeleted -shownew -showdouble -showchanged "$work/tree" > "$work/out.txt"
tail -c 300 "$work/out.txt" | tail -3
grep -a -- "----- " "$work/out.txt"
echo "new log: $(stat -c %s "$work/new.log") bytes"
