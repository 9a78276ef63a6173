// What the analysis of one recording is told, and the one table of its
// settings.
//
// recording_settings is the record the recording library takes: the method
// and its tracker parameters, the signal's rate, channel and raw rate, the
// conditions (from a condition file, or lengths, pitch range, order and gate)
// and the table format. The settings table names each setting twice (as
// velmarn-batch's option and as the Python package's keyword), with its
// default and its check: the command-line parser and the Python module both
// set a setting from its text through the same entry, so both refuse the same
// values with the same message, the setting named as the caller knows it.
// The checks that weigh settings together once all are given, which need the
// conditions, are finish_settings in recording_conditions.hpp.
#pragma once

#include <optional>
#include <string>

#include "analysis/tracker_parameters.hpp"
#include "condition/analysis_condition.hpp"

enum class table_format { csv, tsv, jsonl, pitchtier, listing, textgrid };

// The amplitude gate: an absolute Ampl level (the classic ampl_thres), or a
// number of decibels below the recording's loudest frame.
struct gate_setting {
    bool relative = true;
    double decibels_below_loudest = 40.0;  // when relative
    int level = 0;                          // when absolute
};

// How a message names a setting: velmarn-batch's "--min-pitch", or the
// Python keyword "min_pitch".
enum class setting_names { options, keywords };

// The frame methods by name (frame_method.hpp), the default first.
constexpr const char* tracked_method_name = "tracked";
constexpr const char* classic_method_name = "classic";

struct recording_settings {
    std::string method = tracked_method_name;
    tracker_parameters tracking;       // the tracked method's path costs and threshold
    int raw_rate = 0;                  // 0: audio files; else headerless 16-bit at this rate
    int channel = 0;                   // from 1; 0: average of all
    int rate = 0;                      // 0: the file's own rate when admitted
    std::string conditions_file;       // a classic condition file: all nine conditions
    std::optional<analysis_condition_record> conditions;  // read from it by finish_settings
    int min_pitch = 80;
    int max_pitch = 500;
    float frame_ms = 10.0f;
    float window_ms = 40.0f;
    bool window_given = false;         // else the tracked method lengthens it for a low min_pitch
    int order = -1;                    // -1: chosen by the rate
    gate_setting gate;
    table_format format = table_format::csv;
    setting_names names = setting_names::options;  // how refusals name the settings
};

// The rate a recording outside the admitted range is resampled to by default.
constexpr int default_resample_rate = 16000;

// Where a setting is taken: by both front ends, only for files (the Python
// module's analyse_file), or only by velmarn-batch.
enum class setting_use { everywhere, files_only, batch_only };

struct setting_entry {
    const char* keyword;       // "min_pitch"
    const char* option;        // "--min-pitch"
    const char* default_text;  // as the docstrings and --help show it
    bool condition;            // one of the conditions a condition file sets
    setting_use use;
    // Sets the setting from text; returns "" or the refusal, the setting
    // named name.
    std::string (*set)(recording_settings& settings, const std::string& text, const std::string& name);
};

// Every setting, in the order --help lists them.
const setting_entry* setting_table_begin();
const setting_entry* setting_table_end();
// The entry of that keyword (names::keywords) or option, or null.
const setting_entry* find_setting(const std::string& name, setting_names names);
const char* setting_name(const setting_entry& entry, setting_names names);
std::string setting_name(const char* keyword, setting_names names);

// The settings given so far, for the checks that weigh one against another.
struct settings_reader {
    recording_settings settings;
    std::string condition_setting;  // the last condition setting given, named
    bool rate_given = false;
    // The pitches as given, for the refusal once the method is known.
    std::string min_pitch_text = "80", max_pitch_text = "500";
};

// Sets entry's setting of reader from text; returns "" or the refusal, the
// setting named as reader.settings.names says.
std::string give_setting(settings_reader& reader, const setting_entry& entry, const std::string& text);

// A tracker parameter (voicing_threshold, octave_jump_cost) set from text by
// the tracked method's own table of names and ranges (tracker_parameters.hpp):
// "" or the refusal, the setting named as name.
std::string set_tracking_setting(tracker_parameters& tracking, const char* keyword, const std::string& text,
                                 const std::string& name);

// Whole and real numbers as the settings are written: the whole text, no
// space, no sign of "nan".
bool whole_number(const std::string& text, int& value);
bool real_number(const std::string& text, float& value);
std::string quoted(const std::string& text);
