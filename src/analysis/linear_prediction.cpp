// Placeholder until the estimator lands.
#include "analysis/linear_prediction.hpp"

float reflection[max_lpc_order] = {};
