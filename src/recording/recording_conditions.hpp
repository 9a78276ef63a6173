// The conditions of one recording's analysis.
//
// With a condition file (--conditions) the file sets all nine values, its sample_freq
// included: every recording is analysed at that rate. Otherwise the values
// come from the options and the recording: the analysis rate is --rate, or
// the recording's own rate when the estimator admits it (6400..32000 Hz),
// else 16000 Hz; frame and window lengths are converted from milliseconds
// exactly as the condition file's are; the prediction order, unless given,
// is chosen by the rate; the gate is absolute or relative to the loudest
// frame.
#pragma once

#include <string>

#include "recording/recording_settings.hpp"
#include "condition/analysis_condition.hpp"

// The rate a recording at file_rate Hz is analysed at.
int analysis_rate(const recording_settings& settings, int file_rate);

// The default prediction order at rate Hz: one coefficient per kHz plus 2
// (rounded kHz), at most 14: 8 at 6400 Hz, 10 at 8000, 13 at 11025, 14 from
// 12000 Hz on.
int default_lpc_order(int rate);

// The classic sample count of a length in milliseconds at rate Hz:
// trunc(rate * m / 1000 + 0.5), m in single precision.
int length_in_samples(float milliseconds, int rate);

// Whether the gate needs the recording's loudest frame (a first pass).
bool gate_needs_loudest_frame(const recording_settings& settings);

// The absolute gate for a recording whose loudest frame has level loudest:
// round(loudest * 10^(-dB/20)) for a relative gate.
int gate_level(const gate_setting& gate, int loudest);

// Fills condition for a recording analysed at rate Hz (from the condition
// file, or from the options with gate level ampl_thres). Returns an empty
// text when the conditions are admitted, else why not.
std::string recording_conditions(const recording_settings& settings, int rate, int ampl_thres,
                                 analysis_condition_record& condition);

// Why conditions that the reader admits still cannot be analysed by the
// classic estimator (the longest lag reaches the window: the analysis
// layer's rule), or an empty text.
std::string estimator_refusal(const analysis_condition_record& condition);

// The checks of a settings_reader once every setting is given: the pitch
// range, a condition file against the settings it overrides (read here, and
// checked), and the lengths when the rate is fixed. Returns "" or the refusal.
std::string finish_settings(settings_reader& reader);
