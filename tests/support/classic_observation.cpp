#include "support/classic_observation.hpp"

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
    // residual_corr(L) / ww(L).
    for (int L = min_lag; L <= max_lag; ++L) observer.normalised_corr[L - min_lag] = residual_corr[L - 1] / vvv;
    for (int L = min_lag; L <= max_lag; ++L)
        observer.signal_corr[L - min_lag] = norm_autocorr[L - 1] / (ww[L - 1] * ww[L - 1]);
    observation.signal_corr = observer.signal_corr;
    observation.analysed = true;
    observation.centre_level = frame_level(observer.window + (c.window_length - c.frame_length) / 2, c.frame_length);
    observation.k1 = reflection[0];
    observation.vvv = vvv;
    observation.min_lag = min_lag;
    observation.max_lag = max_lag;
    observation.normalised_corr = observer.normalised_corr;
    return result;
}
