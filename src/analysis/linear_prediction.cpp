#include "analysis/linear_prediction.hpp"

#include <cmath>

#include "analysis/correlation.hpp"

float lag_window[max_lpc_order];
float lagged_autocorr[max_lpc_order];
float predictor[max_lpc_order + 2];
float reflection[max_lpc_order] = {};
float vvv = 0.0f;
std::int16_t binomial_order = 0;

namespace {

bool lag_window_built = false;

// cos(x)^(2d) = 1/2 at x = half_bandwidth * pi / sample_freq: a Gaussian-like
// window of the given half bandwidth, as the binomial coefficient ratios
// prod_{k=1}^{L} (d - k + 1) / (d + k).
void build_lag_window(int sample_freq, int lag_window_bandwidth, int lpc_order) {
    const int h = lag_window_bandwidth / 2;
    const float x = static_cast<float>(h * 3.141592654 / sample_freq);
    const double c = std::log10(std::cos(static_cast<double>(x)));
    binomial_order = static_cast<std::int16_t>(-0.30103 / (2.0 * c) + 0.5);
    const int d = binomial_order;
    float e = 1.0f;
    for (int L = 1; L <= lpc_order; ++L) {
        e = (d - L + 1) * e / (L + d);
        lag_window[L - 1] = e;
    }
}

}  // namespace

void apply_lag_window(int sample_freq, int lag_window_bandwidth, const float* norm_autocorr, int lpc_order) {
    if (!lag_window_built) {
        lag_window_built = true;
        build_lag_window(sample_freq, lag_window_bandwidth, lpc_order);
    }
    for (int L = 1; L <= lpc_order; ++L) lagged_autocorr[L - 1] = norm_autocorr[L - 1] * lag_window[L - 1];
}

void levinson_step(int m, float k, float* a) {
    a[m] = -k;
    if (m == 1) return;
    for (int j = 1; j <= m / 2; ++j) {
        const float t = a[j];
        a[j] = t - k * a[m - j];
        if (j < m - j) a[m - j] = a[m - j] - k * t;
    }
}

float levinson_durbin(const float* lagged_autocorr, int lpc_order) {
    const int p = lpc_order;
    predictor[0] = 1.0f;
    for (int i = 1; i < max_lpc_order + 2; ++i) predictor[i] = 0.0f;
    for (int i = 0; i < max_lpc_order; ++i) reflection[i] = 0.0f;
    float E = 1.0f;
    for (int m = 1; m <= p; ++m) {
        // sum_{i=0}^{m-1} a[i] * r(m - i): position m - 1 - i holds lag m - i.
        const float s = reversed_dot_product(predictor, lagged_autocorr, m);
        const float k = s / E;
        reflection[m - 1] = k;
        levinson_step(m, k, predictor);
        E = E - k * s;
    }
    vvv = E;
    return E;
}

void reset_lag_window() {
    lag_window_built = false;
    binomial_order = 0;
    for (float& value : lag_window) value = 0.0f;
}
