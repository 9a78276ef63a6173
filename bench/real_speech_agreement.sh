#!/usr/bin/env bash
# Real speech without truth: how far the tracked method and Praat's cc
# method agree with Praat's ac method on recordings of speech, frame by
# frame. For each recording, Praat ac and cc run at 0.01 s steps over
# 80-500 Hz (the settings of peer_accuracy.sh) and velmarn-batch at its
# defaults; each of Praat ac's frames is matched with the other method's
# frame nearest in time (both stamp the centre of the analysis window).
#
#     bench/real_speech_agreement.sh [BUILD_DIR] FILE...
#
# Printed per recording and pooled: the share of Praat ac's frames on which
# the method's voicing is the same (agreement), and over the frames both
# voice the median and 90th percentile of |F0 difference| in cents and the
# share more than 20 % apart. Without files it takes samples/speech.wav and
# the speech recordings Debian packages ship, where installed
# (pocketsphinx-testdata's LibriVox and cards utterances, alsa-utils'
# channel names under /usr/share/sounds/alsa).
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
shift || true
here=$(cd "$(dirname "$0")/.." && pwd)
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
    files=("$here/samples/speech.wav")
    for f in /usr/share/pocketsphinx/test/data/librivox/*.wav /usr/share/pocketsphinx/test/data/cards/*.wav \
             /usr/share/sounds/alsa/*.wav; do
        [ -f "$f" ] && files+=("$f")
    done
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/velmarn-real-speech.XXXXXX")
trap 'rm -rf "$work"' EXIT
praat_script="$(cd "$(dirname "$0")" && pwd)/praat_pitch.praat"
i=0
for f in "${files[@]}"; do
    i=$((i + 1))
    name=$(basename "$f" .wav)
    printf '%s\n' "$name" >> "$work/names"
    # Absolute: Praat reads a name relative to its script's folder.
    praat --run "$praat_script" "$(realpath "$f")" "$work/$i.ac" 80 500 ac
    praat --run "$praat_script" "$(realpath "$f")" "$work/$i.cc" 80 500 cc
    "$build/velmarn-batch" --columns time,f0 "$f" 2> /dev/null |
        awk -F, 'NR > 1 { printf "%s %s\n", $(NF - 1), ($NF == "" ? 0 : $NF) }' > "$work/$i.tracked"
done
/usr/bin/python3 - "$work" "$i" <<'PY'
import bisect, math, sys
work, count = sys.argv[1], int(sys.argv[2])
names = open(f"{work}/names").read().split("\n")
def track(path):
    rows = [tuple(map(float, line.split())) for line in open(path) if line.strip()]
    return [r[0] for r in rows], [r[1] for r in rows]
def nearest(times, values, t):
    k = bisect.bisect_left(times, t)
    if k == len(times) or (k > 0 and t - times[k - 1] <= times[k] - t):
        k -= 1
    return values[k] if 0 <= k < len(times) and abs(times[k] - t) <= 0.0051 else 0.0
def compare(ref, other):
    agree = total = 0
    cents = []
    for t, f in zip(*ref):
        g = nearest(other[0], other[1], t)
        total += 1
        agree += (f > 0) == (g > 0)
        if f > 0 and g > 0:
            cents.append(abs(1200 * math.log2(g / f)))
    return agree, total, cents
def line(label, agree, total, cents):
    cents = sorted(cents)
    median = cents[len(cents) // 2] if cents else float("nan")
    p90 = cents[int(0.9 * (len(cents) - 1))] if cents else float("nan")
    gross = 100 * sum(c > 315.6 for c in cents) / max(1, len(cents))
    return f"{label}: agreement {100 * agree / max(1, total):6.2f} % of {total}, both voiced {len(cents):5d}, " \
           f"median {median:6.2f} c, 90th {p90:7.2f} c, >20 % apart {gross:5.2f} %"
pooled = {m: [0, 0, []] for m in ("tracked", "cc")}
print("| recording | method | agreement with Praat ac % | frames | both voiced | median cents | 90th pct cents | > 20 % apart % |")
print("|---|---|---:|---:|---:|---:|---:|---:|")
for i in range(1, count + 1):
    ref = track(f"{work}/{i}.ac")
    for m in ("tracked", "cc"):
        a, t, c = compare(ref, track(f"{work}/{i}.{m}"))
        pooled[m][0] += a; pooled[m][1] += t; pooled[m][2] += c
        s = sorted(c)
        med = s[len(s) // 2] if s else float("nan")
        p90 = s[int(0.9 * (len(s) - 1))] if s else float("nan")
        print(f"| {names[i - 1]} | {m} | {100 * a / max(1, t):.2f} | {t} | {len(c)} | {med:.2f} | {p90:.2f} | "
              f"{100 * sum(x > 315.6 for x in c) / max(1, len(c)):.2f} |")
for m in ("tracked", "cc"):
    print(line("pooled " + m, *pooled[m]))
PY
