#include "support/classic_observation.hpp"

#include <cmath>
#include <cstring>

#include "analysis/correlation.hpp"
#include "analysis/linear_prediction.hpp"
#include "analysis/pitch_search.hpp"
#include "analysis/speech_input.hpp"
#include "run/program_exit.hpp"

namespace {

struct estimator_stopped {
    int status;
};

[[noreturn]] void throw_stop(int status) { throw estimator_stopped{status}; }

void copy_span(const std::int16_t* samples, long count, long from, int length, std::int16_t* to) {
    for (int i = 0; i < length; ++i) {
        const long n = from + i;
        to[i] = n >= 0 && n < count ? samples[n] : 0;
    }
}

}  // namespace

void start_classic_observer(classic_observer& observer, const analysis_condition_record& condition) {
    observer.condition = condition;
    observer.lead_frames = (condition.window_length / condition.frame_length) / 2;
    observer.stopped_frames = 0;
    observer.gains_ready = false;
    analysis_condition = condition;
    reset_estimator();
    set_program_exit_override(throw_stop);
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
    try {
        result.Pitch = estimate_pitch(observer.window, c.window_length, c.sample_freq, c.min_pitch, c.max_pitch);
    } catch (const estimator_stopped&) {
        ++observer.stopped_frames;
        result.stopped = true;
        result.Pitch = 0;
        return result;
    }
    result.voiced = voiced_lag != 0;
    result.C_MAX = C_MAX;
    result.k1 = reflection[0];
    return result;
}

classic_frame observe_classic_frame(classic_observer& observer, const std::int16_t* samples, long count,
                                    long frame_index, frame_observation& observation) {
    const classic_frame result = run_classic_frame(observer, samples, count, frame_index);
    observation = frame_observation{};
    observation.Ampl = result.Ampl;
    const analysis_condition_record& c = observer.condition;
    if (result.Ampl <= c.ampl_thres || result.stopped) return result;
    // After estimate_pitch, position L - 1 of residual_corr holds
    // residual_corr(L) / ww(L), and ww stays as the first frame built it.
    if (!observer.gains_ready) {
        for (int L = min_lag; L <= max_lag; ++L)
            observer.inverse_ww_squared[L - min_lag] = 1.0f / (ww[L - 1] * ww[L - 1]);
        observer.gains_ready = true;
    }
    observation.residual_corr = residual_corr + min_lag - 1;
    observation.norm_autocorr = norm_autocorr + min_lag - 1;
    observation.inverse_ww_squared = observer.inverse_ww_squared;
    observation.analysed = true;
    const long centre = (frame_index + 1 + observer.lead_frames) * c.frame_length - c.window_length / 2;
    const long before = centre / c.frame_length - observer.lead_frames - 1;   // frame whose newest samples end at the centre
    if (before >= 0 && frame_index - before < 15) {
        const double a = observer.recent_Ampl[before % 16], b = observer.recent_Ampl[(before + 1) % 16];
        observation.centre_level = static_cast<std::int32_t>(std::sqrt((a * a + b * b) / 2) + 0.5);
    }
    observation.k1 = reflection[0];
    observation.vvv = vvv;
    observation.min_lag = min_lag;
    observation.max_lag = max_lag;
    return result;
}
