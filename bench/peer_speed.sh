#!/usr/bin/env bash
# velmarn-batch on every core against the peers as their users run a batch:
# one process per file, $(nproc) at a time with xargs -P. Inputs are those of
# batch_speed.sh as WAV files (16-bit, 16000 Hz, made once by make_speech
# under $TMPDIR/velmarn-bench-peers; the long one takes 1.2 GB): a corpus of
# 118 speech-like recordings of 2 to 8 s, and one recording of 10 hours.
#
#     bench/peer_speed.sh [BUILD_DIR] [RUNS]
#
# The peers, each skipped with a message when it is not installed (Debian:
# aubio-tools, speech-tools, praat):
#   aubiopitch -p schmitt and -p yinfast, 10 ms hop, 40 ms buffer
#   pda (Edinburgh speech tools) -L, 10 ms shift, 80 to 500 Hz
#   praat --run, To Pitch (ac) with 10 ms step, 80 to 500 Hz; on the long
#   recording only with PRAAT_LONG=1 (it holds the whole recording in memory
#   as doubles, about 5 GB, and takes minutes)
# velmarn-batch runs -j $(nproc) -m classic under batch_speed.sh's conditions
# (10 ms frames, 40 ms window, 80 to 500 Hz, order 12, gate 30).
#
# Each corpus command runs RUNS times (default 3; the median wall time is
# printed); on the long recording velmarn-batch runs RUNS times and each peer
# once. The load average is printed before and after: the figures mean
# little on a machine that is busy with other work.
set -euo pipefail
. "$(dirname "$0")/speech_inputs.sh"
build=$(cd "${1:-build}" && pwd)
runs=${2:-3}
jobs=$(nproc)
work=${TMPDIR:-/tmp}/velmarn-bench-peers
mkdir -p "$work/corpus" "$work/out"
cd "$work"

make_speech_inputs "$build" wav
cat > pitch.praat <<'EOF'
form Pitch
    sentence input
    sentence output
endform
Read from file: input$
To Pitch (ac): 0.01, 80, 15, "no", 0.03, 0.45, 0.01, 0.35, 0.14, 500
Save as short text file: output$
EOF

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
seconds() {  # the wall time of the command, in seconds
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 </dev/null || echo "peer_speed.sh: failed (status $?): $*" >&2
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}
timed() {  # RUNS COMMAND...: the median wall time of RUNS runs
    local count=$1 run
    shift
    for run in $(seq 1 "$count"); do seconds "$@"; done | median
}

# One process per file, $jobs at a time; each writes its own output file.
each_file() {  # LIST COMMAND (a shell command on "$1", the input)
    xargs -P "$jobs" -n 1 sh -c "$2" _ < "$1"
}
aubio_schmitt='aubiopitch -i "$1" -p schmitt -H 160 -B 640 -r 16000 > out/$(basename "$1").schmitt'
aubio_yinfast='aubiopitch -i "$1" -p yinfast -H 160 -B 640 -r 16000 > out/$(basename "$1").yinfast'
pda_command='pda "$1" -o out/$(basename "$1").f0 -L -shift 0.01 -fmin 80 -fmax 500 -otype ascii'
praat_command='praat --run pitch.praat "$1" out/$(basename "$1").Pitch'

ls "$PWD"/corpus/*.wav > corpus.list
echo "$PWD/long.wav" > long.list
batch() { "$build/velmarn-batch" -q -j "$jobs" -c c.cfg -m classic -o "out/$1.csv" $2; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) ($jobs processors)"
for set in corpus long; do
    if [ $set = corpus ]; then
        what="118 files (655 s of audio)"
        inputs=corpus
        peer_runs=$runs
    else
        what="one recording of 10 hours"
        inputs=long.wav
        peer_runs=1
    fi
    b=$(timed "$runs" batch $set $inputs)
    printf '%s\n  %-34s %8.3f s\n' "$what" "velmarn-batch -j $jobs" "$b"
    fastest=""
    fastest_name=""
    for peer in aubio_schmitt aubio_yinfast pda praat; do
        case $peer in
            aubio_*) program=aubiopitch ;;
            *) program=$peer ;;
        esac
        if ! command -v $program >/dev/null; then
            printf '  %-34s not installed: skipped\n' "$peer"
            continue
        fi
        if [ $peer = praat ] && [ $set = long ] && [ "${PRAAT_LONG:-0}" != 1 ]; then
            printf '  %-34s skipped (PRAAT_LONG=1 runs it)\n' "$peer"
            continue
        fi
        command_var=${peer}_command
        case $peer in
            aubio_schmitt) command=$aubio_schmitt ;;
            aubio_yinfast) command=$aubio_yinfast ;;
            *) command=${!command_var} ;;
        esac
        p=$(timed "$peer_runs" each_file $set.list "$command")
        printf '  %-34s %8.3f s   %6.1f x velmarn-batch\n' "$peer, xargs -P $jobs" "$p" "$(echo "$p / $b" | bc -l)"
        if [ -z "$fastest" ] || [ "$(echo "$p < $fastest" | bc)" = 1 ]; then
            fastest=$p
            fastest_name=$peer
        fi
    done
    [ -n "$fastest" ] && printf '  fastest peer: %s, %.1f x slower than velmarn-batch\n' "$fastest_name" \
        "$(echo "$fastest / $b" | bc -l)"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
