// One recording held in memory, analysed in the calling thread.
//
// The rows are those velmarn-batch writes for a recording of the same
// samples: the conditions are built from the settings as for a file, a
// relative gate is measured on the loudest frame of the signal at its
// analysis rate, and the frames go through the method as one stretch. No
// sample is copied: the method reads the caller's samples in place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recording/audio_source.hpp"
#include "recording/frame_method.hpp"
#include "recording/recording_settings.hpp"

// The level of the loudest frame of samples (frames of frame_length from the
// start, the last one completed with zeros), as the first pass of a batch
// measures it.
std::int32_t loudest_frame_level(const std::int16_t* samples, std::int64_t sample_count, int frame_length);

// The conditions of a signal of sample_count samples at its analysis rate
// (the relative gate measured on them). Returns "" or why they are refused.
std::string signal_conditions(const recording_settings& settings, int rate, const std::int16_t* samples,
                              std::int64_t sample_count, analysis_condition_record& condition);

// Appends the rows of the whole signal; returns "" or why the analysis failed.
std::string analyse_signal(const frame_method& method, const analysis_condition_record& condition,
                           const method_settings& settings, const std::int16_t* samples, std::int64_t sample_count,
                           std::vector<frame_row>& rows);

// Reads the rest of a started source into samples; returns "" or why not.
std::string read_whole_signal(audio_source& source, std::vector<std::int16_t>& samples);
