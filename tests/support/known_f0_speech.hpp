// Synthetic speech of known F0 for measuring pitch trackers: utterances of
// voiced stretches (glottal pulses through formant resonators, with glides
// and vibrato), unvoiced stretches (fricative-like noise) and silences, in
// male, female and child ranges, with white or babble-like noise at a chosen
// SNR. Deterministic: the same conditions give the same samples everywhere
// (own random generator, double precision, no library randomness).
//
// The ground truth is the plan itself: F0 as a function of time, 0 where no
// voiced stretch is. frame_truth gives it at the centre of every classic
// frame's analysis window: frame i (0-based) is reported once
// (i + 1 + lead_frames) frames have been read, lead_frames =
// (window_length / frame_length) / 2, so its window covers samples
// [(i + 1 + lead_frames) * frame_length - window_length,
//  (i + 1 + lead_frames) * frame_length).
#pragma once

#include <cstdint>
#include <vector>

namespace known_f0 {

enum class voice { male, female, child };
enum class noise { none, white, babble };

struct conditions {
    int sample_freq = 16000;
    voice speaker = voice::male;
    noise noise_kind = noise::none;
    double snr_db = 20.0;            // speech power over the active stretches / noise power
    bool strong_second_harmonic = false;   // first formant on 2 F0, narrow and loud
    std::uint32_t seed = 1;          // picks the utterance: stretch lengths, F0 contours, vowels
    double seconds = 4.0;
    // The F0 range of the voiced stretches, Hz; 0: the voice's own (male
    // 85-160, female 165-320, child 250-450). The formants stay the voice's.
    double f0_low = 0, f0_high = 0;
};

enum class stretch_kind { silence, voiced, unvoiced };

struct stretch {
    stretch_kind kind;
    double start, end;               // seconds
    double f0_start, f0_end;         // Hz, a glide even in log F0 (voiced only)
    double vibrato_rate, vibrato_cents;
    int vowel;                       // formant set (voiced only)
};

struct recording {
    int sample_freq = 0;
    std::vector<std::int16_t> samples;
    std::vector<stretch> plan;
};

recording make_speech(const conditions& c);

// F0 in Hz at a time in seconds, 0 outside the voiced stretches.
double true_f0_at(const std::vector<stretch>& plan, double seconds);

struct frame_truth {
    double f0;      // Hz, 0 when unvoiced
    bool voiced;
};

// The number of frames the classic frame loop reports for sample_count
// samples: it ends with the frame during whose read the data ran out.
int classic_frame_count(long sample_count, int frame_length, int window_length);

// Truth at the centre of each classic frame's window (see above).
std::vector<frame_truth> frame_truth_of(const std::vector<stretch>& plan, int sample_freq, int frame_length,
                                        int window_length, int frame_count);

const char* voice_name(voice v);
const char* noise_name(noise n);

}  // namespace known_f0
