# Sourced by the speed scripts: makes, once, in the current folder, their
# inputs at 16000 Hz with make_speech (bench/make_speech.cpp): corpus/s1.EXT
# to s118.EXT, speech-like recordings of 2 to 8 s, and long.EXT of 10 hours
# (1.2 GB); and c.cfg, the conditions they all run under: 10 ms frames,
# 40 ms window, 80 to 500 Hz, order 12, 1 dot a frame, gate 30.
#
#     make_speech_inputs BUILD_DIR EXT      (EXT: raw or wav)
make_speech_inputs() {
    local build=$1 ext=$2 i
    mkdir -p corpus
    for i in $(seq 1 118); do
        [ -f "corpus/s$i.$ext" ] || "$build/make_speech" "corpus/s$i.$ext" 16000 $((2 + i % 7)) 16
    done
    [ -f "long.$ext" ] || "$build/make_speech" "long.$ext" 16000 36000 16
    printf 'freq=16000\nmin=80\nmax=500\nframe=10\nwindow=40\ndots=1\nvoiced=0.8\nampl=30\norder=12\n' > c.cfg
}
