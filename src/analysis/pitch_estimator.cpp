#include "analysis/pitch_estimator.hpp"

#include "analysis/linear_prediction.hpp"

namespace {

// Half the bandwidth every formant is widened to, in Hz, twice.
constexpr int lag_window_bandwidth = 200;

std::int16_t rounded_quotient(int numerator, int denominator) {
    return static_cast<std::int16_t>(static_cast<double>(numerator) / denominator + 0.5);
}

}  // namespace

estimator_fault start_pitch_estimator(pitch_estimator& e, const analysis_condition_record& condition) {
    // Every table and scratch array starts at zero: ww reads 0 past the
    // window, which is what stops a range that reaches there.
    e = pitch_estimator{};
    e.sample_freq = condition.sample_freq;
    e.min_pitch = condition.min_pitch;
    e.max_pitch = condition.max_pitch;
    e.window_length = condition.window_length;
    e.lpc_order = condition.lpc_order;
    const lag_range lags = lag_range_of(condition);
    e.min_lag = lags.min_lag;
    e.max_lag = lags.max_lag;
    e.path = widest_kernel_path();
    e.n_lags = static_cast<std::int16_t>(e.max_lag + e.lpc_order + 2);
    build_analysis_window(e.window_length, e.analysis_window);
    if (!build_ww(e.analysis_window, e.window_length, e.ww)) return estimator_fault::window_without_energy;
    build_lag_window(e.sample_freq, lag_window_bandwidth, e.lpc_order, e.lag_window);
    return estimator_fault::none;
}

frame_estimate estimate_pitch(pitch_estimator& e, const std::int16_t* analysis_buffer) {
    const int N = e.window_length;
    apply_analysis_window_on(e.path, e.analysis_window, analysis_buffer, N, e.windowed_signal);
    e.frame_energy = normalised_autocorrelation_on(e.path, e.windowed_signal, N, e.n_lags, e.lag_sums, e.norm_autocorr);
    apply_lag_window(e.lag_window, e.norm_autocorr, e.lpc_order, e.lagged_autocorr);
    int order = e.lpc_order;
    int spent = 0;
    float vvv = levinson_durbin(e.lagged_autocorr, order, e.predictor, e.reflection, &spent);
    if (!(vvv > 0.0f)) {
        // The error ran out at order spent: the frame as a run of order
        // spent - 1 analyses it, whose error stayed positive (order 0: the
        // identity filter, vvv 1, k1 0). The lag window and the lags of a
        // lower order are the first ones of this order's.
        order = spent - 1;
        vvv = levinson_durbin(e.lagged_autocorr, order, e.predictor, e.reflection);
        ++e.lowered_order_frames;
    }
    const pitch_peak peak = pitch_search(order, e.min_lag, e.max_lag, e.predictor, e.norm_autocorr, e.ww, vvv,
                                         e.path, e.search);
    frame_estimate result;
    if (!peak.normalised) {
        result.fault = estimator_fault::lag_without_normaliser;
        return result;
    }
    result.C_MAX = peak.C_MAX;
    result.k1 = e.reflection[0];
    result.peak_lag = peak.peak_lag;
    result.vvv = vvv;
    result.order = order;
    const std::int16_t voiced = voicing_decision(result.k1, result.C_MAX, peak.peak_lag);
    result.Pitch = voiced == 0 ? static_cast<std::int16_t>(e.min_pitch) : rounded_quotient(e.sample_freq, voiced);
    return result;
}

lag_range lag_range_of(const analysis_condition_record& condition) {
    return {rounded_quotient(condition.sample_freq, condition.max_pitch),
            rounded_quotient(condition.sample_freq, condition.min_pitch)};
}

bool lag_range_reaches_window(const analysis_condition_record& condition) {
    return lag_range_of(condition).max_lag >= condition.window_length;
}
