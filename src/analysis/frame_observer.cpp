/*
 * Carries two rings from frame to frame, one of recent levels and one of block energy minima, and
 * builds observations that borrow the estimator's arrays and the observer's own tables.
 * start_frame_observer must run first, as it fills the tables and clears the rings. The gate and
 * observe_frame both write the frame's level to its slot before a centre level is read from that
 * ring.
 */
#include "analysis/frame_observer.hpp"

#include <cmath>

#include "analysis/pitch_search.hpp"
#include "analysis/speech_input.hpp"

namespace {

// RMS of the levels of the two frames either side of the window's centre,
// the time the frame stands for; 0 when they are not known.
std::int32_t centre_level(const frame_observer& observer, std::int64_t frame_index) {
    // The window's centre, (frame_index + 1 + lead_frames) * frame_length -
    // window_length / 2, lies in the newest frame of frame_index -
    // centre_offset_frames: the frame whose newest sample ends there.
    const std::int64_t before = frame_index - observer.centre_offset_frames;
    // Offsets up to 14 frames pass, so neither slot read below has been overwritten by a newer
    // frame.
    if (before < 0 || frame_index - before >= observed_levels - 1) return 0;
    const double a = observer.recent_Ampl[before % observed_levels];
    const double b = observer.recent_Ampl[(before + 1) % observed_levels];
    return level_of((a * a + b * b) / 2);
}

// Takes the frame's window energy into the blocks and returns the floor.
float update_noise_floor(frame_observer& observer, float energy) {
    // A full block is stored only when the next frame arrives, so the block under way holds at
    // least this frame when the floor is read.
    if (observer.current_block_frames == noise_floor_block_frames) {
        observer.block_floor[observer.whole_blocks % noise_floor_blocks] = observer.current_block_floor;
        ++observer.whole_blocks;
        observer.current_block_frames = 0;
    }
    // The first frame of a block replaces the old minimum; otherwise the floor could never rise.
    if (observer.current_block_frames == 0 || energy < observer.current_block_floor)
        observer.current_block_floor = energy;
    ++observer.current_block_frames;
    float floor = observer.current_block_floor;
    // Slots not yet filled hold 0 and would pull the floor down to 0.
    const int known = observer.whole_blocks < noise_floor_blocks ? static_cast<int>(observer.whole_blocks) : noise_floor_blocks;
    for (int b = 0; b < known; ++b)
        if (observer.block_floor[b] < floor) floor = observer.block_floor[b];
    return floor;
}

}  // namespace

void start_frame_observer(frame_observer& observer, const pitch_estimator& e,
                          const analysis_condition_record& condition) {
    const int half_window = condition.window_length / 2;
    // For a window of 240 and frames of 80, (120 + 79) / 80 gives 2.
    observer.centre_offset_frames = (half_window + condition.frame_length - 1) / condition.frame_length;
    for (int L = e.min_lag; L <= e.max_lag; ++L) {
        // Needs ww above 0 across the range; build_ww leaves 0 at lag window_length.
        observer.inverse_ww_squared[L - e.min_lag] = 1.0f / (e.ww[L - 1] * e.ww[L - 1]);
        observer.log2_lag[L - e.min_lag] = std::log2(static_cast<float>(L));
    }
    for (int L = 1; L < e.min_lag; ++L) observer.short_lag_gain[L - 1] = 1.0f / (e.ww[L - 1] * e.ww[L - 1]);
    observer.sample_freq = condition.sample_freq;
    observer.log2_sample_freq = std::log2(static_cast<float>(condition.sample_freq));
    for (std::int32_t& level : observer.recent_Ampl) level = 0;
    for (float& energy : observer.block_floor) energy = 0.0f;
    observer.current_block_floor = 0.0f;
    observer.current_block_frames = 0;
    observer.whole_blocks = 0;
}

bool passes_tracked_gate(frame_observer& observer, std::int64_t frame_index, std::int32_t Ampl, int ampl_thres) {
    // Recorded even when the frame fails the gate, since later frames read it for their centre
    // level.
    observer.recent_Ampl[frame_index % observed_levels] = Ampl;
    return Ampl > ampl_thres || centre_level(observer, frame_index) > ampl_thres;
}

void observe_frame(frame_observer& observer, const pitch_estimator& e, std::int64_t frame_index,
                   const frame_result& frame, frame_observation& observation) {
    observer.recent_Ampl[frame_index % observed_levels] = frame.Ampl;
    observation = frame_observation{};
    observation.Ampl = frame.Ampl;
    const float energy = frame.analysed && e.frame_energy > 0.0f ? e.frame_energy : 0.0f;
    // Runs before the early return so that quiet frames also count towards a block.
    const float floor = update_noise_floor(observer, energy);
    if (!frame.analysed) return;
    // The floor already takes in this frame's energy, so the share is at most 1.
    if (energy > 0.0f) observation.noise_share = floor / energy;
    // As the estimator leaves them: residual_corr(L) / ww(L) and
    // norm_autocorr(L), lag L at [L - min_lag].
    observation.analysed = true;
    observation.residual_corr = e.search.residual_corr + e.min_lag - 1;
    observation.norm_autocorr = e.norm_autocorr + e.min_lag - 1;
    observation.inverse_ww_squared = observer.inverse_ww_squared;
    observation.log2_lag = observer.log2_lag;
    observation.short_lag_gain = observer.short_lag_gain;
    observation.rate = observer.sample_freq;
    observation.log2_rate = observer.log2_sample_freq;
    observation.vvv = frame.vvv;
    observation.C_MAX = frame.C_MAX;
    observation.min_lag = e.min_lag;
    observation.max_lag = e.max_lag;
    observation.centre_level = centre_level(observer, frame_index);
}
