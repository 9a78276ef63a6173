// Lag window and Levinson-Durbin recursion.
// (The estimator helper fills in the full story here.)
#pragma once

constexpr int max_lpc_order = 14;

// Reflection coefficients k(1)..k(p) at positions 0..p-1; position 0 is k1.
extern float reflection[max_lpc_order];
