// Pitch candidates of one frame for the tracked method, read from the two
// exact correlations the classic estimator computes for the frame:
//
//     C(L) = residual_corr(L) / ww(L) / vvv      the normalised residual
//                                                correlation (its top is C_MAX)
//     S(L) = norm_autocorr(L) / ww(L)^2          the signal's normalised
//                                                autocorrelation, window undone
//
// for L = min_lag..max_lag. Candidates are the local maxima of the blend
// (1 - signal_weight) C + signal_weight S above peak_floor (S may be absent:
// then C alone). The residual curve has sharp, formant-free peaks but loses
// the voice where one narrow formant carries most of its energy (the inverse
// filter takes it out, leaving the background); the signal curve keeps it
// but favours multiples of the period. Each peak moves to a fractional lag
// by a parabola through it and its two neighbours (the curves are smooth at
// the lag step, so the parabola fits well); its strength is the parabola's
// top, drawn a little towards the signal curve at the peak's multiples
// (harmonic_weight), at most 1. A steady sound's peaks little wider than a
// lag (a few harmonics up to near the Nyquist frequency) rank and are placed
// by their band-limited tops instead (narrow_peaks.hpp). The
// max_voiced_candidates highest peaks are kept, strongest first. Every frame also has one unvoiced
// candidate, whose strength is the voicing threshold plus a term for a
// frame little above the noise floor; the tracker adds a level
// term and corrects the voiced strengths for white-like noise.
//
// The tracker (pitch_tracker.hpp) then chooses one candidate per frame for
// the whole recording. Glossary: lags in samples, F0 in Hz, Ampl the frame
// level, vvv the prediction error.
#pragma once

#include <cstdint>

#include "analysis/peak_refinement.hpp"
#include "analysis/simd_path.hpp"
#include "analysis/tracker_parameters.hpp"

// What the tracker reads of one classic frame.
struct frame_observation {
    std::int32_t Ampl = 0;            // level of the newest frame, which the gate judges
    bool analysed = false;            // the estimator ran (passes_tracked_gate, frame_observer.hpp)
    // Level (RMS, as Ampl) of the two frames either side of the window's
    // centre, the time the frame stands for; 0 when not known (Ampl is used).
    std::int32_t centre_level = 0;
    float vvv = 1.0f;
    float C_MAX = 0.0f;               // the top of residual_corr / ww / vvv, as the estimator found it
    // The noise floor's share of the window's energy, 0 to 1 (0: no floor
    // known, or none); frame_observer.hpp says how the floor is found.
    float noise_share = 0.0f;
    int min_lag = 0, max_lag = 0;
    // As the estimator leaves them, lag L at [L - min_lag] (the tracker reads
    // them in place and divides by vvv and ww itself):
    const float* residual_corr = nullptr;       // residual_corr(L) / ww(L)
    const float* norm_autocorr = nullptr;       // norm_autocorr(L); may be null
    const float* inverse_ww_squared = nullptr;  // 1 / ww(L)^2, a table of the run
    const float* log2_lag = nullptr;            // log2(L), a table of the run; may be null
    // 1 / ww(L)^2 of the lags below the range, lag L at [L - 1] (L = 1 to
    // min_lag - 1), a table of the run; may be null. With norm_autocorr,
    // whose memory holds those lags before [0], the signal curve there.
    const float* short_lag_gain = nullptr;
    // log2(rate), a value of the run, for the sample rate rate (0: not known).
    int rate = 0;
    float log2_rate = 0.0f;
};

struct pitch_candidate {
    float lag;        // fractional lag in samples
    float f0;         // sample_freq / lag, Hz
    float log2_f0;    // log2(sample_freq) - log2(lag)
    float strength;   // refined peak of C
    float cost;       // local path cost: lag cost minus strength
};

struct frame_candidates {
    std::int32_t level = 0;       // centre_level, or Ampl when that is not known
    int voiced_count = 0;
    pitch_candidate voiced[max_voiced_candidates];
    float unvoiced_strength = 0.0f;   // before the tracker's level term
    float unvoiced_cost = 0.0f;       // minus unvoiced_strength
    float noise_share = 0.0f;         // of the observation
    // How steady a periodic sound the frame holds, 0 to 1: the signal curve
    // at the strongest candidate's lag from steady_signal up to 1 (a tone or
    // a hum: no background, however long it lasts). 0 without candidates.
    float steady = 0.0f;
    // Whether the frame looks like creak (tracker_parameters: creak_f0):
    // then a candidate shorter than the strongest gains nothing by its lag,
    // and the tracker's jumps into the frame cost less.
    bool creak = false;
};

// Fills out from the observation: no voiced candidates for a frame that was
// not analysed (quiet), then a strong unvoiced one.
void extract_candidates(const frame_observation& observation, const tracker_parameters& parameters,
                        int sample_freq, frame_candidates& out);
// The same on the instruction-set path given (simd_path.hpp; extract_candidates
// takes the widest): every path fills out alike, bit for bit.
void extract_candidates_on(kernel_path path, const frame_observation& observation,
                           const tracker_parameters& parameters, int sample_freq, frame_candidates& out);

