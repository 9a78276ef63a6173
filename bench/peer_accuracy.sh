#!/usr/bin/env bash
# Scores the peers installed on this machine on the known-F0 recordings of
# pitch_accuracy, beside the tracked method: GPE, VDE, FPE and FFE pooled and
# by condition, the tables of bench/README.md.
#
#     bench/peer_accuracy.sh [BUILD_DIR] [held-out|tuning|stress-held-out|stress-tuning]...
#
# (default: held-out and tuning; PEERS, default "praat praatcc yinfast yin
# pda", picks the peers). The stress sets are pitch_accuracy
# --stress's: every recording has its own pitch range (columns 7 and 8 of
# recordings.list), which Praat is given too; the other peers keep theirs. pitch_accuracy --write-recordings writes each set's
# recordings as WAV files (at their own rate) with their truth under
# $TMPDIR/velmarn-peer-accuracy/SET; each peer runs on every file, one process
# per file, JOBS (default $(nproc)) at a time, as its users run a batch; its
# output becomes one "time F0" line per frame, the time the centre of the
# peer's analysis window, F0 0 when unvoiced; pitch_accuracy --score-peer
# takes, for each frame of the truth, the peer's frame nearest in time.
#
# The peers, each skipped with a message when it is not installed (Debian:
# praat, aubio-tools, speech-tools), in the settings a careful user of each
# would choose for speech of 80 to 500 Hz at 10 ms frames:
#   praat  To Pitch (ac): time step 0.01 s, pitch floor 80 Hz, ceiling
#          500 Hz, Praat's standard values for the rest (15 candidates, not
#          very accurate, silence 0.03, voicing 0.45, octave cost 0.01,
#          octave-jump cost 0.35, voiced/unvoiced cost 0.14). Each frame's
#          time is Praat's own (Get time from frame number: the centre of
#          its window), F0 from Get value in frame (undefined: unvoiced).
#   praatcc  To Pitch (cc), Praat's cross-correlation method, with the same
#          settings (its standard values are the same as ac's).
#   yinfast, yin  aubiopitch -p yinfast / -p yin, hop of 10 ms and buffer of
#          40 ms at the file's rate, other settings aubio's own (tolerance
#          0.3 for yin, silence -90 dB). aubiopitch has no pitch range and no
#          voicing decision but its silence gate: it calls a frame unvoiced
#          (F0 0) only when it is that quiet, so its VDE says little.
#          Its F0 follows the truth best when the window's centre is taken
#          20 ms (half the buffer) before the time it prints for the frame.
#   pda    Edinburgh speech tools' pda -L -shift 0.01 -fmin 80 -fmax 500,
#          EST track output (time, voicing flag, F0); the first frame is
#          stamped one shift in, and its F0 follows the truth best with the
#          centre taken one shift (10 ms) before the stamp.
# Praat's alignment is its own; those of aubio and pda were measured by
# scoring the tuning set with the times shifted (pitch_accuracy
# --peer-shift), at a hop of 5 ms too: the fine error is least there.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
shift || true
sets=("$@")
[ ${#sets[@]} -gt 0 ] || sets=(held-out tuning)
jobs=${JOBS:-$(nproc)}
work=${TMPDIR:-/tmp}/velmarn-peer-accuracy
mkdir -p "$work"
praat_script="$(cd "$(dirname "$0")" && pwd)/praat_pitch.praat"

# One shell command per recording ("$1" its name without .wav, "$2" its
# sample rate, "$3" and "$4" its pitch range, 80 and 500 unless the list
# gives one), JOBS at a time, in the set's folder.
each_recording() {  # DIR COMMAND
    (cd "$1" && awk '{ print $1, $2, ($3 == "stress" ? $7 : 80), ($3 == "stress" ? $8 : 500) }' recordings.list |
         xargs -P "$jobs" -n 4 sh -c "$2" _)
}
praat_command() {  # METHOD SUFFIX (the names absolute: Praat reads them relative to its script)
    echo 'praat --run "'"$praat_script"'" "$PWD/$1.wav" "$PWD/$1.'"$2"'" "$3" "$4" '"$1"
}
# aubio: the window's centre is taken 20 ms before the printed time, pda's
# one shift (10 ms) before it (see above).
aubio_command() {  # METHOD
    echo 'h=$(($2 / 100)); aubiopitch -i "$1.wav" -r "$2" -p '"$1"' -H $h -B $((4 * h)) |
          awk '\''{ printf "%.6f %s\n", $1 - 0.02, $2 }'\'' > "$1.'"$1"'"'
}
pda_command='pda "$1.wav" -o "$1.est" -L -shift 0.01 -fmin 80 -fmax 500 -otype est &&
             awk '\''body { printf "%.6f %s\n", $1 - 0.01, ($2 > 0 ? $3 : 0) } /^EST_Header_End/ { body = 1 }'\'' "$1.est" > "$1.pda"'

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
for set in "${sets[@]}"; do
    case $set in
        held-out) seeds=() ;;
        tuning) seeds=(--first-seed 1 --seeds 1) ;;
        stress-held-out) seeds=(--stress) ;;
        stress-tuning) seeds=(--stress --first-seed 1 --seeds 1) ;;
        *) echo "peer_accuracy.sh: unknown set $set (held-out, tuning, stress-held-out or stress-tuning)" >&2; exit 2 ;;
    esac
    dir=$work/$set
    rm -rf "$dir"
    mkdir -p "$dir"
    "$build/pitch_accuracy" "${seeds[@]}" --write-recordings "$dir" --summary > /dev/null
    scored=()
    for peer in ${PEERS:-praat praatcc yinfast yin pda}; do
        case $peer in
            yin*) program=aubiopitch; command=$(aubio_command $peer) ;;
            praat) program=praat; command=$(praat_command ac praat) ;;
            praatcc) program=praat; command=$(praat_command cc praatcc) ;;
            pda) program=pda; command=$pda_command ;;
        esac
        if ! command -v $program > /dev/null; then
            echo "$peer: $program not installed: skipped"
            continue
        fi
        start=$(date +%s.%N)
        each_recording "$dir" "$command"
        echo "$set: $peer ran in $(echo "$(date +%s.%N) - $start" | bc) s"
        scored+=(--score-peer "$dir" $peer)
    done
    if [ ${#scored[@]} -eq 0 ]; then
        echo "$set: no peer installed, nothing to score"
        continue
    fi
    echo "== $set set"
    "$build/pitch_accuracy" "${seeds[@]}" "${scored[@]}"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
