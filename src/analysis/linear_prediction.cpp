#include "analysis/linear_prediction.hpp"

#include <cmath>

#include "analysis/correlation.hpp"

std::int16_t binomial_order(int sample_freq, int lag_window_bandwidth) {
    const int h = lag_window_bandwidth / 2;
    const float x = static_cast<float>(h * 3.141592654 / sample_freq);
    const double c = std::log10(std::cos(static_cast<double>(x)));
    return static_cast<std::int16_t>(-0.30103 / (2.0 * c) + 0.5);
}

// cos(x)^(2d) = 1/2 at x = half_bandwidth * pi / sample_freq: a Gaussian-like
// window of the given half bandwidth, as the binomial coefficient ratios.
void build_lag_window(int sample_freq, int lag_window_bandwidth, int lpc_order, float* lag_window) {
    const int d = binomial_order(sample_freq, lag_window_bandwidth);
    float e = 1.0f;
    for (int L = 1; L <= lpc_order; ++L) {
        e = (d - L + 1) * e / (L + d);
        lag_window[L - 1] = e;
    }
}

void apply_lag_window(const float* lag_window, const float* norm_autocorr, int lpc_order, float* lagged) {
    for (int L = 1; L <= lpc_order; ++L) lagged[L - 1] = norm_autocorr[L - 1] * lag_window[L - 1];
}

void levinson_step(int m, float k, float* a) {
    a[m] = -k;
    // The pairs j, m - j below the middle, then the middle coefficient of an
    // even m, which pairs with itself and is updated once.
    const int half = m / 2;
    const int pairs = m % 2 == 0 ? half - 1 : half;
    for (int j = 1; j <= pairs; ++j) {
        const float t = a[j];
        const float u = a[m - j];
        a[j] = t - k * u;
        a[m - j] = u - k * t;
    }
    if (m % 2 == 0 && half >= 1) {
        const float t = a[half];
        a[half] = t - k * t;
    }
}

float levinson_durbin(const float* lagged_autocorr, int lpc_order, float* predictor, float* reflection,
                      int* first_spent_order) {
    const int p = lpc_order;
    int spent = 0;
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
        if (spent == 0 && !(E > 0.0f)) spent = m;
    }
    if (first_spent_order) *first_spent_order = spent;
    return E;
}
