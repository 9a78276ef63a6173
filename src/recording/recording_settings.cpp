/*
 * Turns the text of one setting into a checked value in a recording_settings, or into a refusal
 * that names the setting as the caller wrote it. A caller looks up an entry with find_setting and
 * passes it with the text to give_setting, which runs the entry's setter and then notes in the
 * settings_reader what later checks will need. The setters share one signature so that the table
 * can hold them as plain function pointers, and an empty string means the value was taken. Each
 * check weighs one value alone; the pitches are stored here without a range check.
 */
#include "recording/recording_settings.hpp"

#include <charconv>
#include <cstring>
#include <string_view>

#include "recording/audio_source.hpp"

// from_chars skips no leading space and takes no plus sign, so " 5" and "+5" are refused, and stop
// == end refuses "12x". That last case has already written 12 to value, so callers parse into a
// local and copy it only on success.
bool whole_number(const std::string& text, int& value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    auto [stop, error] = std::from_chars(begin, end, value);
    return error == std::errc() && stop == end && stop != begin;
}

// Works as whole_number does, with one more test: from_chars reads "nan" as a number, and value ==
// value is false only for NaN.
bool real_number(const std::string& text, float& value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    auto [stop, error] = std::from_chars(begin, end, value);
    return error == std::errc() && stop == end && stop != begin && value == value;
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

std::string set_tracking_setting(tracker_parameters& tracking, const char* keyword, const std::string& text,
                                 const std::string& name) {
    // The tracker's table returns only the middle of the message; the setting's name goes in front
    // and the quoted text behind.
    const std::string why = set_tracker_parameter(tracking, keyword, std::string_view(text));
    return why.empty() ? why : name + " " + why + ", not " + quoted(text);
}

namespace {

bool in_range(int value, int low, int high) { return value >= low && value <= high; }

using settings = recording_settings;

std::string set_method(settings& s, const std::string& text, const std::string&) {
    if (text != classic_method_name && text != tracked_method_name)
        return "unknown method " + quoted(text) + " (" + tracked_method_name + ", " + classic_method_name + ")";
    s.method = text;
    return "";
}

// An unknown name returns before anything is assigned, so the format set earlier stays.
std::string set_format(settings& s, const std::string& text, const std::string&) {
    if (text == "csv") s.format = table_format::csv;
    else if (text == "tsv") s.format = table_format::tsv;
    else if (text == "jsonl") s.format = table_format::jsonl;
    else if (text == "pitchtier") s.format = table_format::pitchtier;
    else if (text == "listing") s.format = table_format::listing;
    else if (text == "textgrid") s.format = table_format::textgrid;
    else return "unknown format " + quoted(text) + " (csv, tsv, jsonl, pitchtier, textgrid, listing)";
    return "";
}

std::string set_voicing_threshold(settings& s, const std::string& text, const std::string& name) {
    return set_tracking_setting(s.tracking, "voicing_threshold", text, name);
}

std::string set_octave_jump_cost(settings& s, const std::string& text, const std::string& name) {
    return set_tracking_setting(s.tracking, "octave_jump_cost", text, name);
}

std::string set_raw(settings& s, const std::string& text, const std::string& name) {
    int number = 0;
    // The parse must come first: the range test is reached only when number holds the whole text's
    // value.
    if (!whole_number(text, number) || !in_range(number, lowest_file_rate, 1000000))
        return name + " takes the files' rate in Hz (" + std::to_string(lowest_file_rate) + " to 1000000), not " +
               quoted(text);
    s.raw_rate = number;
    return "";
}

// Text "0" is refused although 0 is the field's default: the average of all channels is had by
// leaving the setting out.
std::string set_channel(settings& s, const std::string& text, const std::string& name) {
    int number = 0;
    if (!whole_number(text, number) || !in_range(number, 1, 1024))
        return name + " takes a channel number from 1, not " + quoted(text);
    s.channel = number;
    return "";
}

// The test and the message use the same two constants, so the range a user reads is the range
// applied.
std::string set_rate(settings& s, const std::string& text, const std::string& name) {
    int number = 0;
    if (!whole_number(text, number) || !in_range(number, lowest_sample_freq, highest_sample_freq))
        return name + " takes " + std::to_string(lowest_sample_freq) + " to " + std::to_string(highest_sample_freq) +
               " Hz, not " + quoted(text);
    s.rate = number;
    return "";
}

// Only the path is stored; a missing or malformed file is not noticed at this point.
std::string set_conditions(settings& s, const std::string& text, const std::string&) {
    s.conditions_file = text;
    return "";
}

// A pitch is checked once the method is known (finish_settings): here it
// is only read, 0 when it is no whole number.
std::string read_pitch(int& field, const std::string& text, const std::string&) {
    int number = 0;
    // "80x" gives 0 and not 80, since the result of whole_number decides and not what it left in
    // number. Refused text and a typed "0" look alike afterwards, which is why give_setting also
    // keeps the text itself.
    field = whole_number(text, number) ? number : 0;
    return "";
}

std::string set_min_pitch(settings& s, const std::string& text, const std::string& name) {
    return read_pitch(s.min_pitch, text, name);
}

std::string set_max_pitch(settings& s, const std::string& text, const std::string& name) {
    return read_pitch(s.max_pitch, text, name);
}

std::string milliseconds(float& field, const std::string& text, const std::string& name) {
    float real = 0;
    // Written as !(real > 0) to refuse zero and negative lengths; the upper bound of 1000 also
    // refuses infinity, which real_number lets through.
    if (!real_number(text, real) || !(real > 0) || real > 1000)
        return name + " takes a length in milliseconds, not " + quoted(text);
    field = real;
    return "";
}

std::string set_frame_ms(settings& s, const std::string& text, const std::string& name) {
    return milliseconds(s.frame_ms, text, name);
}

std::string set_window_ms(settings& s, const std::string& text, const std::string& name) {
    // The flag records that the caller chose the window, which the value cannot show when the text
    // is the default "40".
    s.window_given = true;
    return milliseconds(s.window_ms, text, name);
}

std::string set_order(settings& s, const std::string& text, const std::string& name) {
    int number = 0;
    // The field's default of -1, chosen by the rate, cannot be given as text, while 0 is accepted
    // as an order of its own.
    if (!whole_number(text, number) || !in_range(number, 0, max_lpc_order))
        return name + " takes 0 to " + std::to_string(max_lpc_order) + ", not " + quoted(text);
    s.order = number;
    return "";
}

// Reads either form of the gate and leaves gate untouched when it returns false. Text ending in dB
// or db is relative: "-40dB" is cut to "-40", read as -40 and stored as 40 decibels below the
// loudest frame. "5dB" is refused as above the loudest, and "-40 dB" because the space stays in
// the number. Other text must be a whole level from 0 to highest_ampl_thres.
bool parse_gate(const std::string& text, gate_setting& gate) {
    if (text.size() > 2 && (text.ends_with("dB") || text.ends_with("db"))) {
        float decibels = 0;
        if (!real_number(text.substr(0, text.size() - 2), decibels) || decibels > 0) return false;
        gate.relative = true;
        gate.decibels_below_loudest = -static_cast<double>(decibels);
        return true;
    }
    int level = 0;
    if (!whole_number(text, level) || level < 0 || level > highest_ampl_thres) return false;
    // Only the field of the chosen form is written; the other keeps its old value, so readers must
    // look at relative first.
    gate.relative = false;
    gate.level = level;
    return true;
}

std::string set_gate(settings& s, const std::string& text, const std::string& name) {
    if (!parse_gate(text, s.gate))
        return name + " takes a level from 0 to " + std::to_string(highest_ampl_thres) +
               " or decibels below the loudest frame such as -40dB, not " + quoted(text);
    return "";
}

// The default texts are for display and are not run through the setters here: the working defaults
// are the initialisers in recording_settings, and those of the pitches also stand in
// settings_reader, so a change must be made in each place. The conditions entry is not itself
// marked as a condition, because it names the file that the marked ones would compete with.
const setting_entry table[] = {
    {"format", "--format", "csv", false, setting_use::batch_only, set_format},
    {"raw", "--raw", "0", false, setting_use::files_only, set_raw},
    {"channel", "--channel", "0", false, setting_use::everywhere, set_channel},
    {"analysis_rate", "--rate", "0", false, setting_use::everywhere, set_rate},
    {"conditions", "--conditions", "", false, setting_use::everywhere, set_conditions},
    {"min_pitch", "--min-pitch", "80", true, setting_use::everywhere, set_min_pitch},
    {"max_pitch", "--max-pitch", "500", true, setting_use::everywhere, set_max_pitch},
    {"frame_ms", "--frame-ms", "10", true, setting_use::everywhere, set_frame_ms},
    {"window_ms", "--window-ms", "40", true, setting_use::everywhere, set_window_ms},
    {"order", "--order", "-1", true, setting_use::everywhere, set_order},
    {"gate", "--gate", "-40dB", true, setting_use::everywhere, set_gate},
    {"method", "--method", tracked_method_name, false, setting_use::everywhere, set_method},
    {"voicing_threshold", "--voicing-threshold", "0.3", false, setting_use::everywhere, set_voicing_threshold},
    {"octave_jump_cost", "--octave-jump-cost", "0.5", false, setting_use::everywhere, set_octave_jump_cost},
};

}  // namespace

const setting_entry* setting_table_begin() { return table; }
// The length follows from the array itself, so a new row needs no count changed.
const setting_entry* setting_table_end() { return table + sizeof table / sizeof table[0]; }

// Compares the whole name, dashes included for options, and returns null when no entry matches.
const setting_entry* find_setting(const std::string& name, setting_names names) {
    for (const setting_entry* e = setting_table_begin(); e != setting_table_end(); ++e)
        if (name == setting_name(*e, names)) return e;
    return nullptr;
}

const char* setting_name(const setting_entry& entry, setting_names names) {
    return names == setting_names::options ? entry.option : entry.keyword;
}

// A keyword that is not in the table comes back unchanged, so a message still has a name to show.
std::string setting_name(const char* keyword, setting_names names) {
    const setting_entry* entry = find_setting(keyword, setting_names::keywords);
    return entry ? setting_name(*entry, names) : keyword;
}

std::string give_setting(settings_reader& reader, const setting_entry& entry, const std::string& text) {
    const std::string name = setting_name(entry, reader.settings.names);
    std::string refusal = entry.set(reader.settings, text, name);
    if (!refusal.empty()) return refusal;
    if (entry.condition) reader.condition_setting = name;
    // The setter's address identifies the entry, so these tests hold even if an option or keyword
    // is renamed.
    if (entry.set == set_rate) reader.rate_given = true;
    if (entry.set == set_min_pitch) reader.min_pitch_text = text;
    if (entry.set == set_max_pitch) reader.max_pitch_text = text;
    return "";
}
