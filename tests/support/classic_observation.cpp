#include "support/classic_observation.hpp"

#include <cmath>
#include <cstring>

#include "analysis/pitch_search.hpp"
#include "analysis/speech_input.hpp"

namespace {

void copy_span(const std::int16_t* samples, long count, long from, int length, std::int16_t* to) {
    for (int i = 0; i < length; ++i) {
        const long n = from + i;
        to[i] = n >= 0 && n < count ? samples[n] : 0;
    }
}

}  // namespace

void start_classic_observer(classic_observer& observer, const analysis_condition_record& condition) {
    observer.condition = condition;
    observer.lead_frames = lead_frames_of(condition);
    start_pitch_estimator(observer.estimator, condition);
    const pitch_estimator& e = observer.estimator;
    for (int L = e.min_lag; L <= e.max_lag; ++L)
        observer.inverse_ww_squared[L - e.min_lag] = 1.0f / (e.ww[L - 1] * e.ww[L - 1]);
}

classic_frame run_classic_frame(classic_observer& observer, const std::int16_t* samples, long count,
                                long frame_index) {
    const analysis_condition_record& c = observer.condition;
    const long end = (frame_index + 1 + observer.lead_frames) * c.frame_length;
    copy_span(samples, count, end - c.window_length, c.window_length, observer.window);
    copy_span(samples, count, end - c.frame_length, c.frame_length, observer.frame);
    classic_frame result;
    result.Ampl = frame_level(observer.frame, c.frame_length);
    observer.recent_Ampl[frame_index % 16] = result.Ampl;
    if (result.Ampl <= c.ampl_thres) return result;
    const frame_estimate estimate = estimate_pitch(observer.estimator, observer.window);
    result.Pitch = estimate.Pitch;
    result.voiced = voicing_decision(estimate.k1, estimate.C_MAX, estimate.peak_lag) != 0;
    result.C_MAX = estimate.C_MAX;
    result.k1 = estimate.k1;
    result.vvv = estimate.vvv;
    return result;
}

classic_frame observe_classic_frame(classic_observer& observer, const std::int16_t* samples, long count,
                                    long frame_index, frame_observation& observation) {
    const classic_frame result = run_classic_frame(observer, samples, count, frame_index);
    observation = frame_observation{};
    observation.Ampl = result.Ampl;
    const analysis_condition_record& c = observer.condition;
    if (result.Ampl <= c.ampl_thres) return result;
    const pitch_estimator& e = observer.estimator;
    // After estimate_pitch, position L - 1 of residual_corr holds
    // residual_corr(L) / ww(L).
    observation.residual_corr = e.search.residual_corr + e.min_lag - 1;
    observation.norm_autocorr = e.norm_autocorr + e.min_lag - 1;
    observation.inverse_ww_squared = observer.inverse_ww_squared;
    observation.analysed = true;
    const long centre = (frame_index + 1 + observer.lead_frames) * c.frame_length - c.window_length / 2;
    const long before = centre / c.frame_length - observer.lead_frames - 1;   // frame whose newest samples end at the centre
    if (before >= 0 && frame_index - before < 15) {
        const double a = observer.recent_Ampl[before % 16], b = observer.recent_Ampl[(before + 1) % 16];
        observation.centre_level = static_cast<std::int32_t>(std::sqrt((a * a + b * b) / 2) + 0.5);
    }
    observation.k1 = result.k1;
    observation.vvv = result.vvv;
    observation.min_lag = e.min_lag;
    observation.max_lag = e.max_lag;
    return result;
}
