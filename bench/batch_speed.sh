#!/usr/bin/env bash
# velmarn-batch against one classic process per file, run one after another:
# a corpus of 118 short recordings (2 to 8 s) and one recording of 10 hours,
# all speech-like at 16000 Hz (made once by make_speech under
# $TMPDIR/velmarn-bench-batch; the long one takes 1.2 GB). Each way runs
# three times; the median wall time is printed with the ratio.
#
#     bench/batch_speed.sh [BUILD_DIR] [JOBS]
set -euo pipefail
. "$(dirname "$0")/speech_inputs.sh"
build=$(cd "${1:-build}" && pwd)
jobs=${2:-$(nproc)}
work=${TMPDIR:-/tmp}/velmarn-bench-batch
mkdir -p "$work/corpus" "$work/classic"
cd "$work"

make_speech_inputs "$build" raw

median() { sort -n | sed -n 2p; }
seconds() {  # the wall time of the command, in seconds
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 </dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}
classic_corpus() {
    (cd classic && for f in ../corpus/*.raw; do "$build/velmarn" "$f" ../c.cfg out.txt; done)
}
classic_long() { (cd classic && "$build/velmarn" ../long.raw ../c.cfg out.txt); }
batch_corpus() { "$build/velmarn-batch" -q -j "$jobs" --raw 16000 -c c.cfg -m classic -o tables/ corpus; }
batch_long() { "$build/velmarn-batch" -q -j "$jobs" --raw 16000 -c c.cfg -m classic -o long.csv long.raw; }

report() {
    local what=$1 a b
    a=$(for run in 1 2 3; do seconds "$2"; done | median)
    b=$(for run in 1 2 3; do seconds "$3"; done | median)
    printf '%-28s classic %8.2f s   batch -j %-3s %8.2f s   %6.1f x\n' "$what" "$a" "$jobs" "$b" "$(echo "$a / $b" | bc -l)"
}
report "118 files (655 s of audio)" classic_corpus batch_corpus
report "one recording of 10 hours" classic_long batch_long
