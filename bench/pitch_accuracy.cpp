// Scores the classic and the tracked method on known-F0 speech
// (tests/support/known_f0_speech.hpp): gross pitch error (GPE, frames voiced
// in both truth and estimate whose F0 is off by more than 20 %), voicing
// decision error (VDE, frames whose voicing is wrong, over all frames), fine
// pitch error (FPE, the standard deviation in cents of the F0 error over
// voiced frames without a gross error) and F0 frame error (FFE, frames with
// either error, over all frames), by sample rate, voice, noise and SNR.
//
// Recordings made at 44100 Hz are resampled to 16000 Hz with libsoxr before
// analysis, as the batch program does; the truth is taken at the analysis
// rate's frame centres. Conditions: 10 ms frames, 40 ms window, 80 to 500 Hz,
// amplitude gate 30, order 10 at 8000 Hz, 12 at 10000 Hz, 14 at 16000 Hz.
//
// Each of the 168 conditions (4 rates, 3 voices, clean and white and babble
// noise at 20, 10 and 5 dB, plain formants and a strong second harmonic) gets
// N utterances, seeds counted from S. The defaults (S = 1001, N = 2) are the
// held-out set of bench/README.md's table; the tracked method's parameters
// were chosen on S = 1, N = 1 (the tuning set). The tracker sees the frames
// alone, in order, as the batch program's tracked method does.
//
//   pitch_accuracy [--seeds N] [--first-seed S] [--summary] [--breakdown] [--voicing-threshold X]
//                  [--octave-jump-cost X] [--param name=value ...] [--trace] [--dump SEED]
//                  [--write-recordings DIR] [--score-peer DIR SUFFIX ...] [--peer-shift SECONDS]
//
// --trace lists every recording's scores on standard error; --dump SEED lists
// the candidates and the chosen F0 of every frame of that recording.
//
// --write-recordings DIR writes every recording of the set to DIR as
// seedS.wav (16-bit mono at the recording's own rate, 44100 Hz included), its
// truth as seedS.truth (one line per analysis frame: the time of the centre of
// the frame's window in seconds, 1 or 0 for voiced, the true F0 in Hz or 0),
// and recordings.list (one line per recording: name, sample rate, voice,
// noise, SNR, source).
//
// --score-peer DIR SUFFIX (repeatable) reads another tracker's F0 of every
// recording from DIR/seedS.SUFFIX: lines of a time in seconds (the centre of
// that tracker's analysis window) and an F0 in Hz, 0 or less when unvoiced;
// other lines are skipped. Each frame of the truth takes the peer's frame
// nearest its time, shifted by --peer-shift (default 0); a frame with no peer
// frame within 5 ms counts as unvoiced. The tables then hold the tracked
// method and each peer side by side, and a last one the fine error of both
// on the frames both voice without a gross error.
#include <fcntl.h>
#include <sndfile.h>
#include <soxr.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/pitch_candidates.hpp"
#include "analysis/pitch_tracker.hpp"
#include "analysis/tracker_parameters.hpp"
#include "analysis/tracked_range.hpp"
#include "support/classic_observation.hpp"
#include "support/known_f0_speech.hpp"
#include "support/speech_generator.hpp"

namespace {

// Running tallies of one method against the truth, from which GPE, VDE, FPE and FFE are computed
// on demand. Scores are only ever added to, one frame at a time, so one object can pool any number
// of recordings. With 100 frames, 60 voiced in both, 3 of those gross and 5 voicing errors, gpe()
// gives 3/60 = 5 %, vde() 5 % and ffe() 8 %.
struct score {
    // octave_down and octave_up split the gross errors by side alone, whatever their size: a ratio
    // of 0.75 counts as down just as 0.5 does. Together they add up to gross.
    long frames = 0, truth_voiced = 0, both_voiced = 0, gross = 0, octave_down = 0, octave_up = 0;
    long voicing_errors = 0, missed_voiced = 0, false_voiced = 0;
    // Sums of the error in cents and of its square, enough for fpe() to get mean and deviation
    // without storing the single errors.
    double fine_sum = 0, fine_square_sum = 0;
    long fine_count = 0;

    // Puts a frame in one of four outcomes: voicing error, unvoiced in both, gross error or fine
    // error. f0 is read only when truth and estimate are both voiced, so a caller may pass 0 for
    // an unvoiced frame.
    void add(const known_f0::frame_truth& truth, bool voiced, double f0) {
        ++frames;
        if (truth.voiced) ++truth_voiced;
        if (truth.voiced != voiced) {
            ++voicing_errors;
            if (truth.voiced) ++missed_voiced; else ++false_voiced;
        }
        // From here on the frame is voiced in both, which keeps the F0 errors apart from the
        // voicing errors; ffe() can add the two counts without counting a frame twice.
        if (!truth.voiced || !voiced) return;
        ++both_voiced;
        const double ratio = f0 / truth.f0;
        if (std::fabs(ratio - 1) > 0.2) {
            ++gross;
            if (ratio < 1) ++octave_down; else ++octave_up;
            // A gross error must not reach the sums below: a single octave slip of 1200 cents
            // would swamp deviations of a few cents.
            return;
        }
        // Signed error in cents: a ratio of 1.01 gives about +17. The 20 % limit above bounds it
        // to about -386 (ratio 0.8) and +316 (ratio 1.2).
        const double cents = 1200 * std::log2(ratio);
        fine_sum += cents;
        fine_square_sum += cents * cents;
        ++fine_count;
    }
    double gpe() const { return both_voiced ? 100.0 * gross / both_voiced : 0; }
    double vde() const { return frames ? 100.0 * voicing_errors / frames : 0; }
    // Standard deviation as the root of mean square minus squared mean. A constant offset
    // therefore costs nothing: errors of +10 cents on each frame give 0. Fewer than two fine
    // frames give 0 as well.
    double fpe() const {
        if (fine_count < 2) return 0;
        const double mean = fine_sum / fine_count;
        // Rounding can leave the difference slightly below zero when the errors are nearly equal;
        // the clamp keeps sqrt from returning NaN.
        return std::sqrt(std::max(0.0, fine_square_sum / fine_count - mean * mean));
    }
    // The sum is over all frames, unlike gpe(), whose base is the frames voiced in both.
    double ffe() const { return frames ? 100.0 * (gross + voicing_errors) / frames : 0; }
};

// Whether a frame is wrong: its voicing, or a gross error where both voice.
bool frame_wrong(const known_f0::frame_truth& truth, bool voiced, double f0) {
    if (truth.voiced != voiced) return true;
    return voiced && std::fabs(f0 / truth.f0 - 1) > 0.2;
}

// The McNemar z of the tracked method against a peer over the frames where
// exactly one of them is wrong: above 0 the tracked method is the worse.
double mcnemar_z(long tracked_only_wrong, long peer_only_wrong) {
    const long discordant = tracked_only_wrong + peer_only_wrong;
    return discordant ? (tracked_only_wrong - peer_only_wrong) / std::sqrt(static_cast<double>(discordant)) : 0.0;
}

struct method_scores {
    score classic, tracked;
    std::vector<score> peers;   // in the order of --score-peer
    // The tracked method and each peer on the frames voiced in the truth
    // and by both, neither off by more than 20 %: their fine errors on the
    // same frames.
    std::vector<score> shared_tracked, shared_peers;
    // For each peer: frames where the tracked method alone is wrong, and
    // where the peer alone is (the McNemar test's discordant pairs).
    std::vector<long> tracked_only_wrong, peer_only_wrong;
};

// The seed alone names a recording's WAV, truth and peer files. Peer tracks match only if the
// scoring run uses the same --first-seed and --seeds as the run that wrote the recordings.
std::string recording_name(std::uint32_t seed) { return "seed" + std::to_string(seed); }

// Stops the program with status 2 on failure, as a partial set of recordings would be of no use
// for a comparison. The message goes to standard error because main has standard output pointed at
// /dev/null at this time.
void write_wav(const std::string& path, const std::vector<std::int16_t>& samples, int sample_freq) {
    SF_INFO info{};
    info.samplerate = sample_freq;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // sf_write_short counts items, not frames; with one channel the two are equal, so the result
    // can be compared with the sample count.
    if (!file || sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size())) !=
                     static_cast<sf_count_t>(samples.size())) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), sf_strerror(file));
        std::exit(2);
    }
    sf_close(file);
}

// The time of the centre of frame i's analysis window, in seconds (see the
// truth in known_f0_speech.hpp).
double frame_centre_seconds(int i, int sample_freq, int frame_length, int window_length) {
    // Whole frames by which the window runs ahead of frame i. At 16000 Hz, with 160-sample frames
    // and a 640-sample window, this is 4 / 2 = 2.
    const int lead_frames = (window_length / frame_length) / 2;
    // One past the window's last sample. For frame 0 in the same example it is 3 * 160 = 480.
    const long end = static_cast<long>(i + 1 + lead_frames) * frame_length;
    // Midpoint of the first and last sample of the window. Frame 0 covers samples -160 to 479, so
    // the centre is 159.5 samples or 9.97 ms; the first window starts before the recording does.
    return (end - window_length + (end - 1)) / 2.0 / sample_freq;
}

// One line of a peer's track, as read: an f0 of 0 or less still means unvoiced here, and
// peer_f0_at turns it into 0.
struct peer_frame {
    double seconds, f0;
};

// Reads a whole track and returns it sorted by time, which the binary search in peer_f0_at depends
// on. A file that cannot be opened ends the program, so that a missing track is not scored as a
// fully unvoiced one.
std::vector<peer_frame> read_peer_track(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(2);
    }
    std::vector<peer_frame> track;
    char line[512];
    while (std::fgets(line, sizeof line, file)) {
        peer_frame f;
        // Both numbers must parse, which drops headings and lines with a single value.
        if (std::sscanf(line, "%lf %lf", &f.seconds, &f.f0) == 2) track.push_back(f);
    }
    std::fclose(file);
    std::sort(track.begin(), track.end(), [](const peer_frame& a, const peer_frame& b) { return a.seconds < b.seconds; });
    return track;
}

// The F0 of the peer frame nearest the time, 0 when none is within 5 ms.
double peer_f0_at(const std::vector<peer_frame>& track, double seconds) {
    // First peer frame at or after the time. The nearest one is either this or its predecessor, so
    // no other frame needs a look.
    const auto after = std::lower_bound(track.begin(), track.end(), seconds,
                                        [](const peer_frame& f, double t) { return f.seconds < t; });
    // Stays null only for an empty track. Past the end only the predecessor is a choice, at the
    // beginning only the successor.
    const peer_frame* nearest = nullptr;
    if (after != track.end()) nearest = &*after;
    // With peer frames at 0.100 and 0.110 s and a time of 0.104 s, the search lands on 0.110; the
    // predecessor is 4 ms away against 6 ms and wins. On an exact tie the later frame is kept.
    if (after != track.begin() && (!nearest || seconds - (after - 1)->seconds < nearest->seconds - seconds))
        nearest = &*(after - 1);
    // The limit keeps a gap in the peer's track from being filled with a distant value; the frame
    // then counts as unvoiced for that peer.
    if (!nearest || std::fabs(nearest->seconds - seconds) > 0.005) return 0;
    return nearest->f0 > 0 ? nearest->f0 : 0;
}

// Where the tracked method's errors lie (--breakdown): the fine errors by
// size, by nearness to a change of the true voicing and by the chosen
// candidate's strength (their squares, the FPE's share of each); the gross
// and voicing errors by nearness to a change of voicing.
struct error_breakdown {
    static constexpr int size_bins = 4;      // under 20 cents, 20 to 80, 80 to 160, 160 to the gross limit
    // The size bins split the fine errors without overlap, while edge and weak are separate cuts
    // through the same errors. One frame can be in a bin, in edge and in weak, so these shares do
    // not add up to 100 %.
    long fine[size_bins] = {}, fine_edge = 0, fine_weak = 0;
    // Sums of squared cents, so that print() can show which errors make up the spread: one error
    // of 200 cents weighs as much as a hundred of 20 cents.
    double square[size_bins] = {}, square_edge = 0, square_weak = 0;
    long gross_edge = 0, gross = 0, missed_edge = 0, missed = 0, false_edge = 0, false_voiced = 0;
    // Of the gross errors and of the fine errors over 80 cents: how many
    // frames had a voiced candidate within 20 cents of the truth (the path
    // chose wrong) and how many had none (no candidate to choose).
    long gross_had = 0, near_miss = 0, near_miss_had = 0;
    long missed_onset = 0;   // of missed_edge: the change nearest is into voicing
    // Voicing errors near a change, by the frames from it (0: the first
    // frame after it): [onset][distance], [offset][distance].
    long missed_at[2][4] = {}, false_at[2][4] = {};
    // Gross errors by F0 ratio: under 0.4, 0.4 to 0.6 (an octave down), 0.6
    // to 0.8, 1.2 to 1.6, 1.6 to 2.4 (an octave up), over 2.4.
    long gross_ratio[6] = {};

    // Classifies one frame of the tracked method. main supplies near_edge, onset and distance from
    // its scan of the true voicing, and had_candidate from the frame's candidates; distance is 0
    // to 2 near a change and 4 when there is none.
    void add(const known_f0::frame_truth& truth, bool near_edge, bool onset, int distance, const tracked_frame& estimate,
             bool had_candidate) {
        // The bound on distance keeps the index inside the four columns. A missed frame goes to
        // missed_at, a falsely voiced one to false_at.
        if (truth.voiced != estimate.voiced && near_edge && distance < 4)
            ++(truth.voiced ? missed_at : false_at)[onset ? 0 : 1][distance];
        if (truth.voiced != estimate.voiced) {
            // The references choose the counter pair once, so a missed and a false frame share the
            // lines below.
            long& count = truth.voiced ? missed : false_voiced;
            long& edge = truth.voiced ? missed_edge : false_edge;
            ++count;
            if (near_edge) ++edge;
            if (near_edge && onset && truth.voiced) ++missed_onset;
        }
        if (!truth.voiced || !estimate.voiced) return;
        const double ratio = estimate.f0 / truth.f0;
        // The same limit as in score::add, so the gross counts here agree with those of the pooled
        // tracked score.
        if (std::fabs(ratio - 1) > 0.2) {
            ++gross;
            if (had_candidate) ++gross_had;
            if (near_edge) ++gross_edge;
            // Ratios from 0.8 to 1.2 have been ruled out, so testing against 1 is enough to part
            // the third and fourth bins. A truth of 200 Hz estimated as 100 Hz has ratio 0.5 and
            // lands in bin 1.
            ++gross_ratio[ratio < 0.4 ? 0 : ratio < 0.6 ? 1 : ratio < 1 ? 2 : ratio < 1.6 ? 3 : ratio < 2.4 ? 4 : 5];
            return;
        }
        const double cents = 1200 * std::log2(ratio), c2 = cents * cents, size = std::fabs(cents);
        const int bin = size < 20 ? 0 : size < 80 ? 1 : size < 160 ? 2 : 3;
        ++fine[bin];
        // A fine error of 80 cents or more is close to the right pitch yet clearly off.
        // had_candidate then tells whether a better candidate was there to be chosen.
        if (size >= 80) { ++near_miss; if (had_candidate) ++near_miss_had; }
        square[bin] += c2;
        if (near_edge) { ++fine_edge; square_edge += c2; }
        if (estimate.strength < 0.5f) { ++fine_weak; square_weak += c2; }
    }
    // Prints two lines for one group. The rms includes any constant offset, whereas score::fpe()
    // takes the mean out, so the two can differ for the same frames.
    void print(const char* label) const {
        double total = 0;
        long count = 0;
        for (int b = 0; b < size_bins; ++b) { total += square[b]; count += fine[b]; }
        // Keeps the shares below at 0 instead of dividing by zero when the group has no fine
        // errors.
        if (total <= 0) total = 1;
        std::printf("  %-13s fine %6ld rms %5.1f c | sq%% <20c %4.1f 20-80 %4.1f 80-160 %4.1f >160 %4.1f (n %ld %ld %ld %ld)"
                    " | edge sq%% %4.1f (n %ld) weak sq%% %4.1f (n %ld) | gross %ld edge %ld ratio %ld %ld %ld %ld %ld %ld | missed %ld edge %ld onset %ld | false %ld edge %ld | had: gross %ld near miss %ld of %ld\n",
                    label, count, count ? std::sqrt(total / count) : 0.0, 100 * square[0] / total, 100 * square[1] / total,
                    100 * square[2] / total, 100 * square[3] / total, fine[0], fine[1], fine[2], fine[3],
                    100 * square_edge / total, fine_edge, 100 * square_weak / total, fine_weak, gross, gross_edge,
                    gross_ratio[0], gross_ratio[1], gross_ratio[2], gross_ratio[3], gross_ratio[4], gross_ratio[5],
                    missed, missed_edge, missed_onset, false_voiced, false_edge, gross_had, near_miss_had, near_miss);
        // First index 0 is an onset, 1 an offset; within each, the columns run outward from the
        // change.
        std::printf("  %-13s missed at onset %ld %ld %ld %ld offset %ld %ld %ld %ld | false at onset %ld %ld %ld %ld offset %ld %ld %ld %ld\n",
                    label, missed_at[0][0], missed_at[0][1], missed_at[0][2], missed_at[0][3], missed_at[1][0], missed_at[1][1],
                    missed_at[1][2], missed_at[1][3], false_at[0][0], false_at[0][1], false_at[0][2], false_at[0][3],
                    false_at[1][0], false_at[1][1], false_at[1][2], false_at[1][3]);
    }
};

// Converts one channel of 16-bit samples in a single call. Failure ends the program with status 2.
std::vector<std::int16_t> resample(const std::vector<std::int16_t>& in, int from, int to) {
    // Room for the expected length, rounded up, plus 16 spare samples: 44100 samples at 44100 Hz
    // give 16000 + 16 places at 16000 Hz. The library stops at this size, so it must not be below
    // the true output length.
    std::vector<std::int16_t> out(static_cast<std::size_t>(std::ceil(in.size() * double(to) / from)) + 16);
    std::size_t done = 0;
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    io.flags |= SOXR_NO_DITHER;   // dither would make every run differ
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t error =
        soxr_oneshot(from, to, 1, in.data(), in.size(), nullptr, out.data(), out.size(), &done, &io, &quality, nullptr);
    // soxr reports an error as a text and success as a null pointer.
    if (error) {
        std::fprintf(stderr, "soxr: %s\n", error);
        std::exit(2);
    }
    // Cuts the unused places off; left in, they would count as silent samples and could add frames
    // to the recording.
    out.resize(done);
    return out;
}

// Takes the analysis rate, not the recording's own, so a 44100 Hz recording analysed at 16000 Hz
// gets order 14.
int order_for(int sample_freq) { return sample_freq <= 8000 ? 10 : sample_freq <= 10000 ? 12 : 14; }

// snr_name is the row key of the SNR table as well as printed text. White and babble noise with
// the same name therefore share a row there.
struct noise_condition {
    known_f0::noise kind;
    double snr_db;
    const char* snr_name;
};

// "tracked:" and every parameter's name and value, on one line, in the
// table's order. The k1 term, retired at weight 0, keeps its place in the
// line, so that the line still reads as those of bench/README.md's earlier
// rounds.
void print_parameters(const tracker_parameters& p) {
    std::printf("tracked:");
    for (const tracker_parameter& n : tracker_parameter_table()) {
        if (n.real) std::printf(" %s %g", n.name, static_cast<double>(p.*n.real));
        else std::printf(" %s %d", n.name, p.*n.whole);
        if (std::strcmp(n.name, "lag_cost_per_octave") == 0) std::printf(" k1_weight 0");
    }
    std::printf("\n");
}

// One row under print_table's heading; the columns must stay in that order. The frame count is
// taken from classic, which gets the same frames as tracked.
void print_row(const char* label, const method_scores& s) {
    std::printf("| %-28s | %6ld | %5.2f | %5.2f | %5.1f | %5.2f | %5.2f | %5.2f | %5.1f | %5.2f |\n", label,
                s.classic.frames, s.classic.gpe(), s.classic.vde(), s.classic.fpe(), s.classic.ffe(), s.tracked.gpe(),
                s.tracked.vde(), s.tracked.fpe(), s.tracked.ffe());
}

void print_peer_table(const char* title, const std::map<std::string, method_scores>& rows,
                      const std::vector<std::string>& peer_names) {
    std::printf("\n%s\n\n| %-28s | %6s | tracked GPE %% | VDE %% | FPE c | FFE %% |", title, "condition", "frames");
    for (const std::string& name : peer_names) std::printf(" %s GPE %% | VDE %% | FPE c | FFE %% | z |", name.c_str());
    std::printf("\n|---|---:|---:|---:|---:|---:|");
    for (std::size_t p = 0; p < peer_names.size(); ++p) std::printf("---:|---:|---:|---:|---:|");
    std::printf("\n");
    for (const auto& [label, s] : rows) {
        std::printf("| %-28s | %6ld | %5.2f | %5.2f | %5.1f | %5.2f |", label.c_str(), s.tracked.frames, s.tracked.gpe(),
                    s.tracked.vde(), s.tracked.fpe(), s.tracked.ffe());
        for (std::size_t p = 0; p < s.peers.size(); ++p) {
            const score& peer = s.peers[p];
            std::printf(" %5.2f | %5.2f | %5.1f | %5.2f | %5.1f |", peer.gpe(), peer.vde(), peer.fpe(), peer.ffe(),
                        mcnemar_z(s.tracked_only_wrong[p], s.peer_only_wrong[p]));
        }
        std::printf("\n");
    }
}

// Each peer gets its own tracked column, since the frames that both methods voice without a gross
// error differ from peer to peer. The numbers in one group of three columns rest on the same
// frames.
void print_shared_fine_errors(const std::map<std::string, method_scores>& rows, const std::vector<std::string>& peer_names) {
    std::printf("\nFine error on the frames both voice, neither with a gross error\n\n| %-28s |", "condition");
    for (const std::string& name : peer_names) std::printf(" frames | tracked FPE c | %s FPE c |", name.c_str());
    std::printf("\n|---|");
    for (std::size_t p = 0; p < peer_names.size(); ++p) std::printf("---:|---:|---:|");
    std::printf("\n");
    for (const auto& [label, s] : rows) {
        std::printf("| %-28s |", label.c_str());
        // shared_tracked and shared_peers grow together in main, so either one's fine_count is the
        // number of frames behind both values.
        for (std::size_t p = 0; p < s.shared_peers.size(); ++p)
            std::printf(" %6ld | %5.1f | %5.1f |", s.shared_peers[p].fine_count, s.shared_tracked[p].fpe(), s.shared_peers[p].fpe());
        std::printf("\n");
    }
}

void print_table(const char* title, const std::map<std::string, method_scores>& rows) {
    std::printf("\n%s\n\n", title);
    std::printf("| %-28s | %6s | classic GPE %% | VDE %% | FPE c | FFE %% | tracked GPE %% | VDE %% | FPE c | FFE %% |\n",
                "condition", "frames");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const auto& [label, s] : rows) print_row(label.c_str(), s);
}

// The stress set (--stress): what a user meets first beyond the standard
// set. Each condition is a kind of recording with its own pitch range (the
// range a user of the tracker would give for it), at 10000 and 16000 Hz,
// seeds counted as the standard set's:
//   dialogues: two utterances of 2.5 s, one speaker after the other, in
//     the orders male-female, female-male, adult-child, child-adult and
//     low-high (a bass voice of 55-85 Hz, then a child's of 350-600 Hz),
//     the second speaker's frames also scored alone;
//   voices outside the default range: bass (55-85 Hz, range 50-500),
//     child (350-600 Hz, range 80-700), singing (500-1000 Hz, range
//     100-1100), creak (irregular periods of 35-70 Hz, range 30-500);
//   periodic test signals at log-uniform frequencies of 60-1000 Hz (range
//     50-1100): sine, sawtooth, square and pulse train (band-limited), four
//     tones of 3.2 s a seed and rate, and a 60 Hz hum with --min-pitch 50;
//   no voice at all (range 80-500): pink and brown noise, rumble below
//     30 Hz, a 2 Hz drift, 50 and 60 Hz hum with harmonics, clicks;
//   speech degraded: pink noise at 10 and 0 dB, brown noise at 10 dB,
//     telephone band (300-3400 Hz at 8000 Hz), clipping (at a quarter of
//     the peak), low level (-40 dBFS), and through files: MP3 at 32 kbit/s
//     and Ogg Vorbis at quality 0 (sox), Opus at 16 kbit/s (opus-tools),
//     a room's reverberation (sox's reverb).
// The gate is the batch's default, 40 dB below the recording's loudest
// frame.
struct stress_case {
    std::string label;
    int rate = 16000;
    std::vector<std::int16_t> samples;
    std::vector<known_f0::stretch> plan;   // the truth
    int min_pitch = 80, max_pitch = 500;
    double second_from = -1;   // seconds: where the second speaker starts
};

std::vector<std::int16_t> to_samples(const std::vector<double>& wave, double peak_level, std::uint32_t seed) {
    double peak = 0;
    for (double x : wave) peak = std::max(peak, std::fabs(x));
    if (peak <= 0) peak = 1;
    speech_generator::noise_source dither(seed + 77u);
    std::vector<std::int16_t> out(wave.size());
    for (std::size_t n = 0; n < wave.size(); ++n)
        out[n] = static_cast<std::int16_t>(std::lround(std::clamp(wave[n] / peak * peak_level + 1.5 * dither.next(), -32768.0, 32767.0)));
    return out;
}

known_f0::recording speech_of(known_f0::voice v, int rate, std::uint32_t seed, double seconds, double low = 0, double high = 0) {
    known_f0::conditions c;
    c.sample_freq = rate;
    c.speaker = v;
    c.seed = seed;
    c.seconds = seconds;
    c.f0_low = low;
    c.f0_high = high;
    return known_f0::make_speech(c);
}

// The second recording's samples and plan after the first's.
void append(known_f0::recording& first, const known_f0::recording& second) {
    const double offset = static_cast<double>(first.samples.size()) / first.sample_freq;
    first.samples.insert(first.samples.end(), second.samples.begin(), second.samples.end());
    for (known_f0::stretch s : second.plan) {
        s.start += offset;
        s.end += offset;
        first.plan.push_back(s);
    }
}

known_f0::stretch voiced_stretch(double start, double end, double f0) {
    return {known_f0::stretch_kind::voiced, start, end, f0, f0, 0, 0, 0};
}

// A tone of kind for 3.2 s at a log-uniform frequency of 60-1000 Hz, with
// pauses of 0.3 s before and after: past the first 1.8 s the tone is its
// own noise floor, as a steady sound is.
stress_case tone(speech_generator::test_wave kind, int rate, std::uint32_t seed) {
    stress_case c;
    speech_generator::noise_source random(seed * 31u + 5u);
    const double f0 = 60 * std::exp2(std::log2(1000.0 / 60) * (random.next() + 1) / 2);
    std::vector<double> wave(static_cast<std::size_t>(0.3 * rate), 0.0);
    const std::vector<double> sound = speech_generator::periodic_wave(kind, rate, f0, static_cast<long>(3.2 * rate));
    wave.insert(wave.end(), sound.begin(), sound.end());
    c.plan.push_back(voiced_stretch(0.3, 3.5, f0));
    wave.resize(wave.size() + static_cast<std::size_t>(0.3 * rate), 0.0);
    c.samples = to_samples(wave, 8000, seed);
    c.min_pitch = 50;
    c.max_pitch = 1100;
    return c;
}

// Creak: two stretches of 0.8 s between pauses, each period's F0 the truth.
stress_case creaky(int rate, std::uint32_t seed) {
    stress_case c;
    std::vector<double> wave(static_cast<std::size_t>(0.3 * rate), 0.0);
    for (int part = 0; part < 2; ++part) {
        std::vector<long> pulses;
        const long offset = static_cast<long>(wave.size());
        const std::vector<double> stretch = speech_generator::creak(rate, 35, 70, static_cast<long>(0.8 * rate), seed * 2 + part, pulses);
        wave.insert(wave.end(), stretch.begin(), stretch.end());
        for (std::size_t p = 0; p + 1 < pulses.size(); ++p)
            c.plan.push_back(voiced_stretch(static_cast<double>(offset + pulses[p]) / rate,
                                            static_cast<double>(offset + pulses[p + 1]) / rate,
                                            static_cast<double>(rate) / static_cast<double>(pulses[p + 1] - pulses[p])));
        wave.resize(wave.size() + static_cast<std::size_t>(0.3 * rate), 0.0);
    }
    c.samples = to_samples(wave, 8000, seed);
    c.min_pitch = 30;
    return c;
}

// Speech with noise over the active stretches at snr_db.
void add_noise(known_f0::recording& r, const std::vector<double>& noise, double snr_db) {
    double speech = 0, power = 0;
    long active = 0;
    for (std::size_t n = 0; n < r.samples.size(); ++n) {
        const double t = static_cast<double>(n) / r.sample_freq;
        for (const known_f0::stretch& s : r.plan)
            if (t >= s.start && t < s.end && s.kind != known_f0::stretch_kind::silence) {
                speech += static_cast<double>(r.samples[n]) * r.samples[n];
                ++active;
                break;
            }
        power += noise[n] * noise[n];
    }
    speech /= std::max(1L, active);
    power /= std::max<std::size_t>(1, r.samples.size());
    const double gain = std::sqrt(speech / std::pow(10.0, snr_db / 10) / std::max(power, 1e-30));
    for (std::size_t n = 0; n < r.samples.size(); ++n)
        r.samples[n] = static_cast<std::int16_t>(std::lround(std::clamp(r.samples[n] + gain * noise[n], -32768.0, 32767.0)));
}

// A fourth-order band pass of 300-3400 Hz (two Butterworth sections each
// way), as a telephone line.
void telephone_band(std::vector<std::int16_t>& samples, int rate) {
    std::vector<double> x(samples.begin(), samples.end());
    const double pi = 3.14159265358979323846, q = 0.7071067811865476;
    for (int pass = 0; pass < 4; ++pass) {
        const bool high = pass < 2;
        const double w = std::tan(pi * (high ? 300.0 : 3400.0) / rate), norm = 1 / (1 + w / q + w * w);
        const double b0 = high ? norm : w * w * norm, b1 = high ? -2 * b0 : 2 * b0, b2 = b0;
        const double a1 = 2 * (w * w - 1) * norm, a2 = (1 - w / q + w * w) * norm;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : x) {
            const double y = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1; x1 = v; y2 = y1; y1 = y; v = y;
        }
    }
    for (std::size_t n = 0; n < x.size(); ++n) samples[n] = static_cast<std::int16_t>(std::lround(std::clamp(x[n], -32768.0, 32767.0)));
}

// The recording coded and decoded through files by Debian's tools, back at
// its own rate and aligned with the original (the codecs' delay found by
// cross-correlation within 0.25 s), or empty when a tool fails or is
// missing: MP3 at 32 kbit/s and Ogg Vorbis at quality 0 through sox (both
// at 16000 Hz, which 10000 Hz is not for MP3), Opus at 16 kbit/s through
// opusenc and opusdec, and a room's reverberation (sox's reverb 50 50 100).
std::vector<std::int16_t> read_wav(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return {};
    std::vector<std::int16_t> out(static_cast<std::size_t>(info.frames * info.channels));
    out.resize(static_cast<std::size_t>(sf_read_short(file, out.data(), static_cast<sf_count_t>(out.size()))));
    sf_close(file);
    if (info.channels != 1) return {};
    return out;
}

std::vector<std::int16_t> aligned(const std::vector<std::int16_t>& original, const std::vector<std::int16_t>& decoded, int rate) {
    const long limit = rate / 4, count = static_cast<long>(original.size());
    long best_lag = 0;
    double best = -1e300;
    for (long lag = -limit; lag <= limit; ++lag) {
        double sum = 0;
        for (long n = 0; n < count; n += 4)
            if (n + lag >= 0 && n + lag < static_cast<long>(decoded.size())) sum += static_cast<double>(original[n]) * decoded[n + lag];
        if (sum > best) best = sum, best_lag = lag;
    }
    std::vector<std::int16_t> out(original.size(), 0);
    for (long n = 0; n < count; ++n)
        if (n + best_lag >= 0 && n + best_lag < static_cast<long>(decoded.size())) out[n] = decoded[n + best_lag];
    return out;
}

std::vector<std::int16_t> through_files(const std::vector<std::int16_t>& samples, int rate, const std::string& label,
                                        std::uint32_t seed) {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/velmarn-codec-XXXXXX";
    if (!mkdtemp(folder.data())) return {};
    const std::string in = folder + "/in.wav", out = folder + "/out.wav", rate_text = std::to_string(rate);
    write_wav(in, samples, rate);
    std::string command;
    if (label == "speech, MP3 32 kbit/s")
        command = "sox -q '" + in + "' -r 16000 -C 32 '" + folder + "/x.mp3' && sox -q '" + folder + "/x.mp3' -r " +
                  rate_text + " -b 16 -c 1 '" + out + "'";
    else if (label == "speech, Ogg Vorbis q0")
        command = "sox -q '" + in + "' -r 16000 -C 0 '" + folder + "/x.ogg' && sox -q '" + folder + "/x.ogg' -r " +
                  rate_text + " -b 16 -c 1 '" + out + "'";
    else if (label == "speech, Opus 16 kbit/s")
        command = "opusenc --quiet --bitrate 16 '" + in + "' '" + folder + "/x.opus' && opusdec --quiet --rate 48000 '" +
                  folder + "/x.opus' '" + folder + "/y.wav' && sox -q '" + folder + "/y.wav' -r " + rate_text +
                  " -b 16 -c 1 '" + out + "'";
    else
        command = "sox -q '" + in + "' '" + out + "' reverb 50 50 100";
    command = "(" + command + ") > /dev/null 2>&1";
    std::vector<std::int16_t> decoded;
    if (std::system(command.c_str()) == 0) decoded = read_wav(out);
    std::system(("rm -rf '" + folder + "'").c_str());
    if (decoded.empty()) {
        std::fprintf(stderr, "%s (seed %u): the coding failed (sox, opus-tools installed?), left out\n", label.c_str(), seed);
        return {};
    }
    return aligned(samples, decoded, rate);
}

stress_case from_speech(known_f0::recording r) {
    stress_case c;
    c.rate = r.sample_freq;
    c.samples = std::move(r.samples);
    c.plan = std::move(r.plan);
    return c;
}

// A background alone for 3 s (no voiced frame in the truth).
stress_case background(const std::vector<double>& wave, double peak_level, std::uint32_t seed) {
    stress_case c;
    c.samples = to_samples(wave, peak_level, seed);
    return c;
}

std::vector<std::string> stress_labels() {
    return {"dialogue male-female", "dialogue female-male", "dialogue adult-child", "dialogue child-adult",
            "dialogue low-high", "bass 55-85 Hz", "child 350-600 Hz", "singing 500-1000 Hz", "creak 35-70 Hz",
            "sine", "sawtooth", "square", "pulse train", "hum 60 Hz, floor 50", "pink noise alone",
            "brown noise alone", "rumble alone", "drift alone", "hum 50 Hz alone", "hum 60 Hz alone", "clicks alone",
            "speech, pink 10 dB", "speech, pink 0 dB", "speech, brown 10 dB", "telephone band", "clipped",
            "-40 dBFS", "speech, MP3 32 kbit/s", "speech, Ogg Vorbis q0", "speech, Opus 16 kbit/s",
            "speech, reverberation"};
}

stress_case make_stress_case(const std::string& label, int rate, std::uint32_t seed) {
    using known_f0::voice;
    using speech_generator::test_wave;
    const long three_seconds = 3L * rate;
    const voice adult = seed % 2 ? voice::male : voice::female;
    stress_case c;
    if (label.rfind("dialogue", 0) == 0) {
        voice first = voice::male, second = voice::female;
        double low1 = 0, high1 = 0, low2 = 0, high2 = 0;
        if (label == "dialogue female-male") std::swap(first, second);
        if (label == "dialogue adult-child") second = voice::child;
        if (label == "dialogue child-adult") first = voice::child, second = voice::male;
        if (label == "dialogue low-high") second = voice::child, low1 = 55, high1 = 85, low2 = 350, high2 = 600;
        known_f0::recording r = speech_of(first, rate, seed, 2.5, low1, high1);
        const double change = static_cast<double>(r.samples.size()) / rate;
        append(r, speech_of(second, rate, seed + 5000, 2.5, low2, high2));
        c = from_speech(std::move(r));
        c.second_from = change;
        if (label == "dialogue low-high") c.min_pitch = 50, c.max_pitch = 700;
    } else if (label == "bass 55-85 Hz") {
        c = from_speech(speech_of(voice::male, rate, seed, 4, 55, 85));
        c.min_pitch = 50;
    } else if (label == "child 350-600 Hz") {
        c = from_speech(speech_of(voice::child, rate, seed, 4, 350, 600));
        c.max_pitch = 700;
    } else if (label == "singing 500-1000 Hz") {
        c = from_speech(speech_of(voice::child, rate, seed, 4, 500, 1000));
        c.min_pitch = 100, c.max_pitch = 1100;
    } else if (label == "creak 35-70 Hz") c = creaky(rate, seed);
    else if (label == "sine") c = tone(test_wave::sine, rate, seed);
    else if (label == "sawtooth") c = tone(test_wave::sawtooth, rate, seed);
    else if (label == "square") c = tone(test_wave::square, rate, seed);
    else if (label == "pulse train") c = tone(test_wave::pulses, rate, seed);
    else if (label == "hum 60 Hz, floor 50") {
        c = background(speech_generator::hum(rate, 60, 6, three_seconds), 4000, seed);
        c.plan.push_back(voiced_stretch(0, 3, 60));
        c.min_pitch = 50;
    } else if (label == "pink noise alone") c = background(speech_generator::coloured_noise(false, rate, three_seconds, seed), 6000, seed);
    else if (label == "brown noise alone") c = background(speech_generator::coloured_noise(true, rate, three_seconds, seed), 6000, seed);
    else if (label == "rumble alone") c = background(speech_generator::rumble(rate, 30, three_seconds, seed), 6000, seed);
    else if (label == "drift alone") c = background(speech_generator::periodic_wave(test_wave::sine, rate, 2, three_seconds), 8000, seed);
    else if (label == "hum 50 Hz alone") c = background(speech_generator::hum(rate, 50, 8, three_seconds), 4000, seed);
    else if (label == "hum 60 Hz alone") c = background(speech_generator::hum(rate, 60, 8, three_seconds), 4000, seed);
    else if (label == "clicks alone") c = background(speech_generator::clicks(rate, 20, three_seconds, seed), 8000, seed);
    else {
        known_f0::recording r = speech_of(adult, label == "telephone band" ? 8000 : rate, seed, 4);
        if (label == "speech, pink 10 dB" || label == "speech, pink 0 dB" || label == "speech, brown 10 dB")
            add_noise(r, speech_generator::coloured_noise(label.find("brown") != std::string::npos, rate,
                                                          static_cast<long>(r.samples.size()), seed),
                      label.find(" 0 dB") != std::string::npos ? 0 : 10);
        else if (label == "telephone band") telephone_band(r.samples, 8000);
        else if (label == "clipped")
            for (std::int16_t& x : r.samples) x = static_cast<std::int16_t>(std::clamp<int>(x, -3000, 3000));
        else if (label == "-40 dBFS")
            for (std::int16_t& x : r.samples) x = static_cast<std::int16_t>(std::lround(x * (328.0 / 12000.0)));
        else if (label.rfind("speech, ", 0) == 0)
            r.samples = through_files(r.samples, rate, label, seed);
        c = from_speech(std::move(r));
    }
    if (c.plan.empty()) c.plan.push_back({known_f0::stretch_kind::silence, 0, 1e9, 0, 0, 0, 0, 0});
    c.label = label;
    if (label != "telephone band") c.rate = rate;
    return c;
}

struct stress_options {
    int seeds = 2;
    std::uint32_t first_seed = 1001;
    std::string write_dir;
    std::vector<std::string> peer_dirs, peer_names;
    bool trace = false;
    std::uint32_t dump_seed = 0;
};

// The batch's default gate for a recording: 40 dB below its loudest frame
// (the RMS of frame_length samples), so that a quiet recording is gated
// as a loud one.
int relative_gate(const std::vector<std::int16_t>& samples, int frame_length) {
    double loudest = 0;
    for (std::size_t start = 0; start + frame_length <= samples.size(); start += frame_length) {
        double sum = 0;
        for (int n = 0; n < frame_length; ++n) sum += static_cast<double>(samples[start + n]) * samples[start + n];
        loudest = std::max(loudest, std::sqrt(sum / frame_length));
    }
    return static_cast<int>(std::lround(loudest * 0.01));
}

// The tracked method over one recording of the stress set, at its range:
// the window at least three periods of its lowest pitch, the gate the
// batch's default.
std::vector<tracked_frame> track_stress_case(const stress_case& c, const tracker_parameters& parameters,
                                             analysis_condition_record& condition, bool dump) {
    static classic_observer observer;
    condition = analysis_condition_record{};
    condition.sample_freq = static_cast<std::int16_t>(c.rate);
    condition.min_pitch = static_cast<std::int16_t>(c.min_pitch);
    condition.max_pitch = static_cast<std::int16_t>(c.max_pitch);
    condition.frame_length = static_cast<std::int16_t>(c.rate / 100);
    condition.window_length = static_cast<std::int16_t>(tracked_window_length(c.rate, c.min_pitch, c.rate * 4 / 100));
    condition.ampl_thres = static_cast<std::int16_t>(relative_gate(c.samples, condition.frame_length));
    condition.lpc_order = static_cast<std::int16_t>(order_for(c.rate));
    const long count = static_cast<long>(c.samples.size());
    const int frames = known_f0::classic_frame_count(count, condition.frame_length, condition.window_length);
    start_classic_observer(observer, condition, parameters);
    std::vector<tracked_frame> tracked(static_cast<std::size_t>(frames));
    tracked_frame decided;
    pitch_tracker& tracker = observer.pipeline.tracker;
    for (int i = 0; i < frames; ++i) {
        observe_classic_frame(observer, c.samples.data(), count, i);
        extract_tracked_candidates(observer.pipeline);
        const frame_candidates& candidates = next_frame_candidates(tracker);
        if (dump) {
            std::fprintf(stderr, "%4d lvl %5d ns %.2f steady %.2f uv %.2f |", i, candidates.level, candidates.noise_share,
                         candidates.steady, candidates.unvoiced_strength);
            for (int k = 0; k < candidates.voiced_count; ++k)
                std::fprintf(stderr, " %6.1f:%.2f", candidates.voiced[k].f0, candidates.voiced[k].strength);
            std::fprintf(stderr, "\n");
        }
        push_tracked_frame(observer.pipeline);
        while (take_tracked_frame(tracker, decided)) tracked[decided.frame_index] = decided;
    }
    finish_tracked_pipeline(observer.pipeline);
    while (take_tracked_frame(tracker, decided)) tracked[decided.frame_index] = decided;
    return tracked;
}

void print_stress_table(const std::vector<std::string>& order, std::map<std::string, method_scores>& rows,
                        const std::vector<std::string>& peer_names) {
    std::printf("\n| %-30s | %6s | tracked GPE %% | VDE %% | FPE c | FFE %% | missed | false |", "condition", "frames");
    for (const std::string& name : peer_names)
        std::printf(" %s GPE %% | VDE %% | FPE c | FFE %% | missed | false | z |", name.c_str());
    std::printf("\n|---|---:|---:|---:|---:|---:|---:|---:|");
    for (std::size_t p = 0; p < peer_names.size(); ++p) std::printf("---:|---:|---:|---:|---:|---:|---:|");
    std::printf("\n");
    for (const std::string& label : order) {
        const method_scores& s = rows[label];
        const score& t = s.tracked;
        std::printf("| %-30s | %6ld | %5.2f | %5.2f | %5.1f | %5.2f | %5ld | %5ld |", label.c_str(), t.frames, t.gpe(),
                    t.vde(), t.fpe(), t.ffe(), t.missed_voiced, t.false_voiced);
        for (std::size_t p = 0; p < s.peers.size(); ++p) {
            const score& e = s.peers[p];
            const double z = mcnemar_z(s.tracked_only_wrong[p], s.peer_only_wrong[p]);
            std::printf(" %5.2f | %5.2f | %5.1f | %5.2f | %5ld | %5ld | %s%5.1f%s |", e.gpe(), e.vde(), e.fpe(), e.ffe(),
                        e.missed_voiced, e.false_voiced, z > 3 ? "**" : "", z, z > 3 ? "**" : "");
        }
        std::printf("\n");
    }
}

// Recordings of a condition a seed and rate: the tones four, at as many
// frequencies.
int copies_of(const std::string& label) {
    return label == "sine" || label == "sawtooth" || label == "square" || label == "pulse train" ? 4 : 1;
}

int run_stress_set(const stress_options& o, const tracker_parameters& parameters) {
    const std::vector<std::string> labels = stress_labels();
    // The estimator's stop message goes to standard output; kept out of the tables.
    std::fflush(stdout);
    const int saved_stdout = dup(1);
    const int null_output = open("/dev/null", O_WRONLY);
    if (null_output >= 0) dup2(null_output, 1);
    std::map<std::string, method_scores> rows;
    std::vector<std::string> order;
    std::FILE* list = nullptr;
    if (!o.write_dir.empty() && !(list = std::fopen((o.write_dir + "/recordings.list").c_str(), "w"))) {
        std::fprintf(stderr, "cannot write %s/recordings.list\n", o.write_dir.c_str());
        return 2;
    }
    std::uint32_t seed = o.first_seed;
    long recordings = 0;
    for (const std::string& label : labels)
        for (int rate : {10000, 16000})
            for (int s = 0; s < o.seeds * copies_of(label); ++s, ++seed) {
                const stress_case c = make_stress_case(label, rate, seed);
                if (c.samples.empty()) continue;   // a coding that failed
                analysis_condition_record condition;
                const std::vector<tracked_frame> tracked = track_stress_case(c, parameters, condition, o.dump_seed == seed);
                const int frames = static_cast<int>(tracked.size());
                const std::vector<known_f0::frame_truth> truth = known_f0::frame_truth_of(
                    c.plan, c.rate, condition.frame_length, condition.window_length, frames);
                std::vector<double> seconds(tracked.size());
                for (int i = 0; i < frames; ++i)
                    seconds[i] = frame_centre_seconds(i, c.rate, condition.frame_length, condition.window_length);
                if (list) {
                    write_wav(o.write_dir + "/" + recording_name(seed) + ".wav", c.samples, c.rate);
                    std::fprintf(list, "%s %d stress - - - %d %d\n", recording_name(seed).c_str(), c.rate, c.min_pitch, c.max_pitch);
                    std::FILE* file = std::fopen((o.write_dir + "/" + recording_name(seed) + ".truth").c_str(), "w");
                    for (int i = 0; file && i < frames; ++i)
                        std::fprintf(file, "%.6f %d %.3f\n", seconds[i], truth[i].voiced ? 1 : 0, truth[i].f0);
                    if (file) std::fclose(file);
                }
                ++recordings;
                std::vector<std::vector<peer_frame>> tracks;
                for (std::size_t p = 0; p < o.peer_dirs.size(); ++p)
                    tracks.push_back(read_peer_track(o.peer_dirs[p] + "/" + recording_name(seed) + "." + o.peer_names[p]));
                if (rows.find(label) == rows.end()) order.push_back(label);
                const std::string second = label + ", 2nd speaker";
                if (c.second_from >= 0 && rows.find(second) == rows.end()) order.push_back(second);
                score one;
                for (int i = 0; i < frames; ++i) {
                    std::vector<method_scores*> groups = {&rows["all"], &rows[label]};
                    if (truth[i].voiced && truth[i].f0 < 100) groups.push_back(&rows["voiced below 100 Hz"]);
                    if (c.second_from >= 0 && seconds[i] >= c.second_from) groups.push_back(&rows[second]);
                    one.add(truth[i], tracked[i].voiced, tracked[i].f0);
                    const bool tracked_wrong = frame_wrong(truth[i], tracked[i].voiced, tracked[i].f0);
                    for (method_scores* g : groups) {
                        g->tracked.add(truth[i], tracked[i].voiced, tracked[i].f0);
                        g->peers.resize(tracks.size());
                        g->tracked_only_wrong.resize(tracks.size());
                        g->peer_only_wrong.resize(tracks.size());
                        for (std::size_t p = 0; p < tracks.size(); ++p) {
                            const double f0 = peer_f0_at(tracks[p], seconds[i]);
                            g->peers[p].add(truth[i], f0 > 0, f0);
                            const bool peer_wrong = frame_wrong(truth[i], f0 > 0, f0);
                            if (tracked_wrong && !peer_wrong) ++g->tracked_only_wrong[p];
                            if (peer_wrong && !tracked_wrong) ++g->peer_only_wrong[p];
                        }
                    }
                }
                for (int i = 0; o.dump_seed == seed && i < frames; ++i)
                    std::fprintf(stderr, "out %4d truth %6.1f chosen %6.1f %.2f\n", i, truth[i].f0, tracked[i].f0,
                                 tracked[i].strength);
                if (o.trace)
                    std::fprintf(stderr, "%s %d Hz seed %u: GPE %.2f VDE %.2f missed %ld false %ld\n", label.c_str(), c.rate,
                                 seed, one.gpe(), one.vde(), one.missed_voiced, one.false_voiced);
            }
    if (list) std::fclose(list);
    std::fflush(stdout);
    dup2(saved_stdout, 1);
    order.insert(order.begin(), "all");
    order.push_back("voiced below 100 Hz");
    std::printf("stress set: %ld recordings, %ld frames (%ld voiced)\n", recordings, rows["all"].tracked.frames,
                rows["all"].tracked.truth_voiced);
    print_parameters(parameters);
    print_stress_table(order, rows, o.peer_names);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    tracker_parameters parameters;
    int seeds = 2;
    std::uint32_t first_seed = 1001;
    bool summary = false, breakdown = false, trace = false, stress = false;
    std::uint32_t dump_seed = 0;
    std::string write_dir;
    std::vector<std::string> peer_dirs, peer_names;
    double peer_shift = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seeds" && i + 1 < argc) seeds = std::atoi(argv[++i]);
        else if (arg == "--first-seed" && i + 1 < argc) first_seed = static_cast<std::uint32_t>(std::atol(argv[++i]));
        else if (arg == "--summary") summary = true;
        else if (arg == "--stress") stress = true;
        else if (arg == "--breakdown") breakdown = true;
        else if (arg == "--trace") trace = true;
        else if (arg == "--dump" && i + 1 < argc) dump_seed = static_cast<std::uint32_t>(std::atol(argv[++i]));
        else if (arg == "--write-recordings" && i + 1 < argc) write_dir = argv[++i];
        else if (arg == "--score-peer" && i + 2 < argc) {
            peer_dirs.push_back(argv[++i]);
            peer_names.push_back(argv[++i]);
        } else if (arg == "--peer-shift" && i + 1 < argc) peer_shift = std::strtod(argv[++i], nullptr);
        else if ((arg == "--voicing-threshold" || arg == "--octave-jump-cost" || arg == "--param") && i + 1 < argc) {
            // --voicing-threshold X is --param voicing_threshold=X.
            std::string setting = argv[++i];
            if (arg != "--param") setting = (arg == "--voicing-threshold" ? "voicing_threshold=" : "octave_jump_cost=") + setting;
            const std::size_t eq = setting.find('=');
            const std::string name = setting.substr(0, eq);
            const std::string refused = eq == std::string::npos ? "needs name=value"
                                        : set_tracker_parameter(parameters, name, std::string_view(setting).substr(eq + 1));
            if (!refused.empty()) {
                std::fprintf(stderr, "pitch_accuracy: %s %s\n", eq == std::string::npos ? setting.c_str() : name.c_str(),
                             refused.c_str());
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: pitch_accuracy [--seeds N] [--first-seed S] [--summary] [--breakdown] [--voicing-threshold X] "
                                 "[--octave-jump-cost X] [--param name=value] [--trace] [--dump SEED] [--write-recordings DIR] "
                                 "[--score-peer DIR SUFFIX ...] [--peer-shift SECONDS]\n");
            return 2;
        }
    }

    if (stress) return run_stress_set({seeds, first_seed, write_dir, peer_dirs, peer_names, trace, dump_seed}, parameters);

    const int rates[] = {8000, 10000, 16000, 44100};
    const known_f0::voice voices[] = {known_f0::voice::male, known_f0::voice::female, known_f0::voice::child};
    const noise_condition noises[] = {{known_f0::noise::none, 99, "clean"},   {known_f0::noise::white, 20, "20 dB"},
                                      {known_f0::noise::white, 10, "10 dB"},  {known_f0::noise::white, 5, "5 dB"},
                                      {known_f0::noise::babble, 20, "20 dB"}, {known_f0::noise::babble, 10, "10 dB"},
                                      {known_f0::noise::babble, 5, "5 dB"}};

    // The estimator's stop message goes to standard output; the frames it
    // stops on are counted instead.
    std::fflush(stdout);
    const int saved_stdout = dup(1);
    const int null_output = open("/dev/null", O_WRONLY);
    if (null_output >= 0) dup2(null_output, 1);

    method_scores pooled;
    method_scores low;   // the frames voiced below 100 Hz in the truth
    std::map<std::string, method_scores> by_rate, by_voice, by_noise, by_snr, by_harmonic, by_cell;
    std::map<std::string, error_breakdown> breakdowns;
    long edge_strength[7] = {}, edge_why[6] = {};
    long recordings = 0, lowered = 0, forced = 0;
    static classic_observer observer;
    pitch_tracker& tracker = observer.pipeline.tracker;
    std::FILE* recording_list = nullptr;
    if (!write_dir.empty()) {
        recording_list = std::fopen((write_dir + "/recordings.list").c_str(), "w");
        if (!recording_list) {
            std::fprintf(stderr, "cannot write %s/recordings.list\n", write_dir.c_str());
            return 2;
        }
    }
    std::uint32_t seed = first_seed;
    for (int rate : rates)
        for (known_f0::voice speaker : voices)
            for (const noise_condition& noise : noises)
                for (int harmonic = 0; harmonic < 2; ++harmonic)
                    for (int s = 0; s < seeds; ++s, ++seed) {
                        known_f0::conditions c;
                        c.sample_freq = rate;
                        c.speaker = speaker;
                        c.noise_kind = noise.kind;
                        c.snr_db = noise.snr_db;
                        c.strong_second_harmonic = harmonic == 1;
                        c.seed = seed;
                        known_f0::recording r = known_f0::make_speech(c);
                        if (recording_list) {
                            write_wav(write_dir + "/" + recording_name(seed) + ".wav", r.samples, rate);
                            std::fprintf(recording_list, "%s %d %s %s %s %s\n", recording_name(seed).c_str(), rate,
                                         known_f0::voice_name(speaker), known_f0::noise_name(noise.kind),
                                         noise.kind == known_f0::noise::none ? "clean" : noise.snr_name,
                                         harmonic ? "second" : "plain");
                        }
                        int analysis_rate = rate;
                        if (rate > 32000) {
                            analysis_rate = 16000;
                            r.samples = resample(r.samples, rate, analysis_rate);
                        }
                        analysis_condition_record condition;
                        condition.sample_freq = static_cast<std::int16_t>(analysis_rate);
                        condition.min_pitch = 80;
                        condition.max_pitch = 500;
                        condition.frame_length = static_cast<std::int16_t>(analysis_rate / 100);
                        condition.window_length = static_cast<std::int16_t>(analysis_rate * 4 / 100);
                        condition.ampl_thres = 30;
                        condition.lpc_order = static_cast<std::int16_t>(order_for(analysis_rate));
                        const long count = static_cast<long>(r.samples.size());
                        const int frames = known_f0::classic_frame_count(count, condition.frame_length, condition.window_length);
                        const std::vector<known_f0::frame_truth> truth = known_f0::frame_truth_of(
                            r.plan, analysis_rate, condition.frame_length, condition.window_length, frames);
                        std::vector<double> frame_seconds(static_cast<std::size_t>(frames));
                        for (int i = 0; i < frames; ++i)
                            frame_seconds[i] = frame_centre_seconds(i, analysis_rate, condition.frame_length, condition.window_length);
                        if (recording_list) {
                            const std::string path = write_dir + "/" + recording_name(seed) + ".truth";
                            std::FILE* file = std::fopen(path.c_str(), "w");
                            if (!file) {
                                std::fprintf(stderr, "cannot write %s\n", path.c_str());
                                return 2;
                            }
                            for (int i = 0; i < frames; ++i)
                                std::fprintf(file, "%.6f %d %.3f\n", frame_seconds[i], truth[i].voiced ? 1 : 0, truth[i].f0);
                            std::fclose(file);
                        }

                        start_classic_observer(observer, condition, parameters);
                        std::vector<classic_frame> classic(static_cast<std::size_t>(frames));
                        std::vector<tracked_frame> tracked(static_cast<std::size_t>(frames));
                        tracked_frame decided;
                        std::vector<bool> had_candidate(static_cast<std::size_t>(frames));
                        std::vector<float> near_strength(static_cast<std::size_t>(frames), -1.0f);
                        std::vector<frame_candidates> all_candidates(breakdown ? static_cast<std::size_t>(frames) : 0);
                        for (int i = 0; i < frames; ++i) {
                            classic[i] = observe_classic_frame(observer, r.samples.data(), count, i);
                            extract_tracked_candidates(observer.pipeline);
                            // Read before they enter the tracker.
                            const frame_candidates& candidates = next_frame_candidates(tracker);
                            if (dump_seed == seed) {
                                std::fprintf(stderr, "%4d truth %6.1f lvl %5d ns %.2f uv %.2f |", i, truth[i].f0, candidates.level,
                                             candidates.noise_share, candidates.unvoiced_strength);
                                for (int k = 0; k < candidates.voiced_count; ++k)
                                    std::fprintf(stderr, " %6.1f:%.2f", candidates.voiced[k].f0, candidates.voiced[k].strength);
                                std::fprintf(stderr, "\n");
                            }
                            if (breakdown && candidates.voiced_count == 0) near_strength[i] = -5.0f;
                            if (breakdown) all_candidates[i] = candidates;
                            if (breakdown && truth[i].voiced)
                                for (int k = 0; k < candidates.voiced_count; ++k)
                                    if (std::fabs(1200 * std::log2(candidates.voiced[k].f0 / truth[i].f0)) < 20) {
                                        had_candidate[i] = true;
                                        near_strength[i] = std::max(near_strength[i], candidates.voiced[k].strength - candidates.unvoiced_strength);
                                    }
                            push_tracked_frame(observer.pipeline);
                            while (take_tracked_frame(tracker, decided)) tracked[decided.frame_index] = decided;
                        }
                        finish_tracked_pipeline(observer.pipeline);
                        while (take_tracked_frame(tracker, decided)) tracked[decided.frame_index] = decided;
                        if (dump_seed == seed)
                            for (int i = 0; i < frames; ++i)
                                std::fprintf(stderr, "out %4d truth %6.1f chosen %6.1f %.2f\n", i, truth[i].f0, tracked[i].f0, tracked[i].strength);
                        lowered += observer.pipeline.estimator.lowered_order_frames;
                        forced += tracker.forced_decisions;
                        ++recordings;

                        const std::string rate_name = std::to_string(rate) + " Hz";
                        const std::string voice_name = known_f0::voice_name(speaker);
                        const std::string noise_name =
                            std::string(known_f0::noise_name(noise.kind)) + (noise.kind == known_f0::noise::none ? "" : std::string(" ") + noise.snr_name);
                        const std::string cell = rate_name + ", " + voice_name + ", " + noise.snr_name;
                        method_scores* groups[] = {&pooled,
                                                   &by_rate[rate_name],
                                                   &by_voice[voice_name],
                                                   &by_noise[noise_name],
                                                   &by_snr[noise.snr_name],
                                                   &by_harmonic[harmonic ? "strong 2nd harmonic" : "plain formants"],
                                                   &by_cell[cell]};
                        if (trace) {
                            score one;
                            for (int i = 0; i < frames; ++i) one.add(truth[i], tracked[i].voiced, tracked[i].f0);
                            score two;
                            for (int i = 0; i < frames; ++i) two.add(truth[i], classic[i].voiced, classic[i].Pitch);
                            long sum = 0;
                            for (std::int16_t x : r.samples) sum = sum * 31 + x;
                            std::fprintf(stderr, "%d Hz %s %s %s %d seed %u: GPE %.2f VDE %.2f classic %.2f %.2f hash %ld\n", rate,
                                         known_f0::voice_name(speaker), known_f0::noise_name(noise.kind), noise.snr_name, harmonic, seed,
                                         one.gpe(), one.vde(), two.gpe(), two.vde(), sum);
                        }
                        if (breakdown) {
                            // Near an edge: within 3 frames of a change of the true voicing.
                            constexpr int edge_frames = 3;
                            for (int i = 0; i < frames; ++i) {
                                bool near_edge = false, onset = false;
                                int nearest = edge_frames + 1;
                                for (int j = std::max(0, i - edge_frames); j < std::min(frames - 1, i + edge_frames); ++j)
                                    if (truth[j].voiced != truth[j + 1].voiced) {
                                        near_edge = true;
                                        // 0 for the first frame after the change
                                        const int distance = i > j ? i - j - 1 : j - i;
                                        if (distance < nearest) { nearest = distance; onset = truth[j + 1].voiced; }
                                    }
                                if (nearest == 0 && truth[i].voiced && !tracked[i].voiced) {
                                    const int n = onset ? i + 1 : i - 1;
                                    if (n < 0 || n >= frames || !tracked[n].voiced) ++edge_why[0];
                                    else {
                                        const frame_candidates& c = all_candidates[i];
                                        float best = -1;
                                        for (int k = 0; k < c.voiced_count; ++k)
                                            if (std::fabs(std::log2(c.voiced[k].f0 / tracked[n].f0)) <= 1.0f / 12) best = std::max(best, c.voiced[k].strength);
                                        const float drop = 20 * std::log10(std::max(1, all_candidates[n].level) / (double)std::max(1, c.level));
                                        if (best < 0) ++edge_why[1];
                                        else if (best < 0.2f) ++edge_why[2];
                                        else if (best < 0.3f) ++edge_why[3];
                                        else if (drop > 10) ++edge_why[4];
                                        else ++edge_why[5];
                                    }
                                }
                                if (nearest == 0 && truth[i].voiced && !tracked[i].voiced) {
                                    const float d = near_strength[i];
                                    ++edge_strength[d < -4.0f ? 6 : d < -0.9f ? 0 : d < -0.2f ? 1 : d < -0.1f ? 2 : d < 0.0f ? 3 : d < 0.1f ? 4 : 5];
                                }
                                breakdowns["pooled"].add(truth[i], near_edge, onset, nearest, tracked[i], had_candidate[i]);
                                breakdowns[noise_name].add(truth[i], near_edge, onset, nearest, tracked[i], had_candidate[i]);
                            }
                        }
                        for (std::size_t p = 0; p < peer_dirs.size(); ++p) {
                            const std::vector<peer_frame> track =
                                read_peer_track(peer_dirs[p] + "/" + recording_name(seed) + "." + peer_names[p]);
                            for (method_scores* g : groups) {
                                g->peers.resize(peer_dirs.size());
                                g->shared_tracked.resize(peer_dirs.size());
                                g->shared_peers.resize(peer_dirs.size());
                                for (int i = 0; i < frames; ++i) {
                                    const double f0 = peer_f0_at(track, frame_seconds[i] - peer_shift);
                                    if (g == &pooled && truth[i].voiced && truth[i].f0 < 100) {
                                        low.peers.resize(peer_dirs.size());
                                        low.peers[p].add(truth[i], f0 > 0, f0);
                                    }
                                    g->peers[p].add(truth[i], f0 > 0, f0);
                                    g->tracked_only_wrong.resize(peer_dirs.size());
                                    g->peer_only_wrong.resize(peer_dirs.size());
                                    const bool tracked_wrong = frame_wrong(truth[i], tracked[i].voiced, tracked[i].f0);
                                    const bool peer_wrong = frame_wrong(truth[i], f0 > 0, f0);
                                    if (tracked_wrong && !peer_wrong) ++g->tracked_only_wrong[p];
                                    if (peer_wrong && !tracked_wrong) ++g->peer_only_wrong[p];
                                    const auto fine = [&](double estimate) { return std::fabs(estimate / truth[i].f0 - 1) <= 0.2; };
                                    if (truth[i].voiced && tracked[i].voiced && f0 > 0 && fine(tracked[i].f0) && fine(f0)) {
                                        g->shared_tracked[p].add(truth[i], true, tracked[i].f0);
                                        g->shared_peers[p].add(truth[i], true, f0);
                                    }
                                }
                            }
                        }
                        for (int i = 0; i < frames; ++i) {
                            const bool classic_voiced = classic[i].voiced;
                            const double classic_f0 = classic[i].Pitch;
                            if (truth[i].voiced && truth[i].f0 < 100) {
                                low.classic.add(truth[i], classic_voiced, classic_f0);
                                low.tracked.add(truth[i], tracked[i].voiced, tracked[i].f0);
                            }
                            for (method_scores* g : groups) {
                                g->classic.add(truth[i], classic_voiced, classic_f0);
                                g->tracked.add(truth[i], tracked[i].voiced, tracked[i].f0);
                            }
                        }
                    }

    if (recording_list) std::fclose(recording_list);
    std::fflush(stdout);
    dup2(saved_stdout, 1);
    std::printf("%ld recordings, %ld frames (%ld voiced), %ld frames analysed at a lower order, %ld forced decisions\n",
                recordings, pooled.classic.frames, pooled.classic.truth_voiced, lowered, forced);
    print_parameters(parameters);
    const score& t = pooled.tracked;
    const score& k = pooled.classic;
    std::printf("pooled classic: GPE %.2f %% VDE %.2f %% FPE %.1f c FFE %.2f %% (down %ld up %ld, missed %ld false %ld)\n",
                k.gpe(), k.vde(), k.fpe(), k.ffe(), k.octave_down, k.octave_up, k.missed_voiced, k.false_voiced);
    std::printf("pooled tracked: GPE %.2f %% VDE %.2f %% FPE %.1f c FFE %.2f %% (down %ld up %ld, missed %ld false %ld)\n",
                t.gpe(), t.vde(), t.fpe(), t.ffe(), t.octave_down, t.octave_up, t.missed_voiced, t.false_voiced);
    for (std::size_t p = 0; p < pooled.peers.size(); ++p) {
        const score& e = pooled.peers[p];
        std::printf("pooled %s: GPE %.2f %% VDE %.2f %% FPE %.1f c FFE %.2f %% (down %ld up %ld, missed %ld false %ld)\n",
                    peer_names[p].c_str(), e.gpe(), e.vde(), e.fpe(), e.ffe(), e.octave_down, e.octave_up,
                    e.missed_voiced, e.false_voiced);
    }
    std::printf("voiced below 100 Hz: %ld frames, missed: classic %.2f %%, tracked %.2f %%", low.tracked.frames,
                100.0 * low.classic.missed_voiced / std::max(1L, low.classic.frames),
                100.0 * low.tracked.missed_voiced / std::max(1L, low.tracked.frames));
    for (std::size_t p = 0; p < low.peers.size(); ++p)
        std::printf(", %s %.2f %%", peer_names[p].c_str(), 100.0 * low.peers[p].missed_voiced / std::max(1L, low.peers[p].frames));
    std::printf("\n");
    if (breakdown) {
        for (const auto& [label, b] : breakdowns) b.print(label.c_str());
        std::printf("  missed first/last voiced frames, their candidate near the truth over the unvoiced strength: none %ld, "
                    "< -0.2 %ld, < -0.1 %ld, < 0 %ld, < 0.1 %ld, more %ld; no candidates at all %ld\n", edge_strength[0], edge_strength[1],
                    edge_strength[2], edge_strength[3], edge_strength[4], edge_strength[5], edge_strength[6]);
        std::printf("  missed first/last voiced frames: neighbour unvoiced %ld, no candidate near it %ld, strength < 0.2 %ld, < 0.3 %ld, "
                    "over 10 dB quieter %ld, other %ld\n", edge_why[0], edge_why[1], edge_why[2], edge_why[3], edge_why[4], edge_why[5]);
    }
    if (summary) {
        double worst_gpe = 0, worst_vde = 0;
        std::string worst_gpe_cell, worst_vde_cell;
        for (const auto& [label, s] : by_cell) {
            if (s.tracked.gpe() > worst_gpe) { worst_gpe = s.tracked.gpe(); worst_gpe_cell = label; }
            if (s.tracked.vde() > worst_vde) { worst_vde = s.tracked.vde(); worst_vde_cell = label; }
        }
        std::printf("worst cell tracked: GPE %.2f %% (%s), VDE %.2f %% (%s)\n", worst_gpe, worst_gpe_cell.c_str(),
                    worst_vde, worst_vde_cell.c_str());
        for (const auto& [label, s] : by_noise)
            std::printf("  %-14s tracked GPE %5.2f %% VDE %5.2f %% FPE %5.1f c (missed %ld false %ld, down %ld up %ld)\n",
                        label.c_str(), s.tracked.gpe(), s.tracked.vde(), s.tracked.fpe(), s.tracked.missed_voiced,
                        s.tracked.false_voiced, s.tracked.octave_down, s.tracked.octave_up);
        return 0;
    }
    if (!peer_dirs.empty()) {
        print_peer_table("Pooled", {{"all", pooled}}, peer_names);
        print_peer_table("By sample rate", by_rate, peer_names);
        print_peer_table("By voice", by_voice, peer_names);
        print_peer_table("By noise", by_noise, peer_names);
        print_peer_table("By SNR (white and babble)", by_snr, peer_names);
        print_peer_table("By source", by_harmonic, peer_names);
        print_peer_table("By rate, voice and SNR", by_cell, peer_names);
        std::map<std::string, method_scores> shared = by_noise;
        shared["all"] = pooled;
        print_shared_fine_errors(shared, peer_names);
        return 0;
    }
    print_table("By sample rate", by_rate);
    print_table("By voice", by_voice);
    print_table("By noise", by_noise);
    print_table("By SNR (white and babble)", by_snr);
    print_table("By source", by_harmonic);
    print_table("By rate, voice and SNR", by_cell);
    return 0;
}
