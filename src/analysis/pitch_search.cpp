// Placeholder until the estimator lands.
#include "analysis/pitch_search.hpp"

#include "condition/analysis_condition.hpp"

float C_MAX = 0.0f;

std::int16_t estimate_pitch(const std::int16_t*, int, int, int min_pitch, int) {
    return static_cast<std::int16_t>(min_pitch);
}
