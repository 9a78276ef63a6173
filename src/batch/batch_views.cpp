/*
 * Keeps one summary slot and one report slot for each input, fills them as recordings are added
 * and turns them into files at the end. start must come first, since it sizes the slots and stores
 * the options, the cancellation token and the path rule that the other methods use. add_recording
 * fills the slots of its own index, calling picture and report_audio, which each open the input
 * again with an audio_source of their own. finish then walks the slots in index order and skips
 * the empty ones. Failures travel as strings, where an empty one means success.
 */
#include "batch/batch_views.hpp"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "plot/picture_module.hpp"
#include "recording/audio_source.hpp"
#include "recording/table_writer.hpp"

namespace fs = std::filesystem;

namespace {

// The formats a browser's audio element plays, by the input's extension.
bool browser_plays(const std::string& path) {
    // The extension is lowercased first, so "Talk.WAV" matches ".wav"; a name with no extension
    // matches nothing. The lambda takes unsigned char because std::tolower is undefined for
    // negative char values.
    std::string extension = fs::path(path).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const char* played : {".wav", ".flac", ".ogg", ".oga", ".opus", ".mp3", ".m4a", ".webm"})
        if (extension == played) return true;
    return false;
}

// A path relative to folder, with "/" between its parts (for a link).
std::string relative_link(const std::string& path, const std::string& folder) {
    std::error_code error;
    // Both paths are made absolute and their links resolved before they are compared, or the ".."
    // steps could be counted from the wrong folder. weakly_canonical accepts a path whose last
    // parts do not exist, which report_audio needs as it asks for the link before creating the
    // WAV. With folder out/report, out/report/audio/a.wav gives "audio/a.wav" and in/a.wav gives
    // "../../in/a.wav".
    const fs::path from = fs::weakly_canonical(fs::absolute(folder, error), error);
    const fs::path to = fs::weakly_canonical(fs::absolute(path, error), error);
    return to.lexically_relative(from).generic_string();
}

}  // namespace

void batch_views::start(const batch_options& options, const std::vector<batch_input>& inputs,
                        const cancellation_token* cancel, path_rule place) {
    // Only the addresses of options and cancel are kept, so both must outlive the last call here.
    // The slots get their full size now, so that threads can later fill different indexes without
    // a vector growing under them.
    options_ = &options;
    cancel_ = cancel;
    place_ = std::move(place);
    summaries_.assign(inputs.size(), std::nullopt);
    entries_.assign(inputs.size(), std::nullopt);
}

// Draws the overview of input at path, reading the recording once more at
// the rate it was analysed at.
std::string batch_views::picture(const std::string& path, const batch_input& input, const std::string& name,
                                 const recording_result& result, const plot_settings& settings) const {
    std::error_code error;
    // equivalent compares the files themselves, so another spelling of the path or a link to the
    // input is caught too. When the picture does not exist yet it returns false and drawing goes
    // on.
    if (fs::equivalent(path, input.path, error)) return "its picture " + path + " would replace it";
    audio_source source(cancel_);
    const int rate = result.contour.condition.sample_freq;
    std::string fault = source.open(input.path, options_->recording.raw_rate, options_->recording.channel);
    if (fault.empty()) fault = source.start(rate);
    if (!fault.empty()) return fault;
    overview_recording recording;
    recording.name = name;
    recording.method = options_->recording.method;
    recording.rate = rate;
    // Rounded, not cut: a product that falls just under a whole number would otherwise lose a
    // sample. 2.5 s at 16000 gives 40000.
    recording.sample_count = std::llround(result.duration_seconds * rate);
    recording.contour = &result.contour;
    const cancellation_token* cancel = cancel_;
    // The callback holds source by reference, so it may be used only while this function runs.
    recording.read = [&source, cancel](std::int16_t* to, std::int64_t count) -> std::int64_t {
        if (cancel && cancel->cancelled()) return -1;  // an interrupt ends the picture between reads
        // The cap of 1 << 24 samples keeps the count within an int, so one call may return fewer
        // samples than were asked for.
        const int got = source.read(to, static_cast<int>(std::min<std::int64_t>(count, 1 << 24)));
        return source.failed() ? -1 : got;
    };
    fault = write_overview_by_module(path, recording, settings);
    // Tested before the fault is returned, so an interrupt is reported as such and not as the read
    // failure that its -1 looks like to the drawing code.
    if (cancel_ && cancel_->cancelled()) return "interrupted";
    if (fault.empty() && source.failed()) fault = source.why();
    return fault;
}

// The report's audio of input: a link to it where a browser plays its
// format (and it is read where it is), else (and with --report-audio copy)
// a WAV of the analysed signal beside the report.
std::string batch_views::report_audio(const batch_input& input, const std::string& in_place,
                                      const recording_result& result, std::string& audio) const {
    const std::string& folder = options_->report_dir;
    // The link is used only if all four conditions hold, and then no file is written. A
    // "talk.flac" read in place with raw_rate 0 is linked, while a "talk.aiff" gets a WAV.
    if (!options_->report_copy_audio && options_->recording.raw_rate == 0 && !in_place.empty() &&
        browser_plays(in_place)) {
        audio = relative_link(in_place, folder);
        return "";
    }
    const std::string path = place_((fs::path(folder) / "audio").string(), input) + ".wav";
    audio = relative_link(path, folder);
    std::error_code error;
    // Both paths are compared because input.path may be a copy, in which case only in_place leads
    // to the user's own file.
    if (fs::equivalent(path, input.path, error) || (!in_place.empty() && fs::equivalent(path, in_place, error)))
        return "its report's audio " + path + " would replace it";
    audio_source source(cancel_);
    const int rate = result.contour.condition.sample_freq;
    std::string fault = source.open(input.path, options_->recording.raw_rate, options_->recording.channel);
    if (fault.empty()) fault = source.start(rate);
    table_file file;
    if (fault.empty()) fault = file.create(path);
    if (!fault.empty()) return fault;
    // Written by the audio library into the temporary file, renamed into
    // place once whole as a table is.
    SF_INFO format{};
    format.samplerate = rate;
    format.channels = 1;
    format.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // SF_FALSE leaves the descriptor open after sf_close, since it belongs to file, which still
    // has to commit.
    SNDFILE* wav = sf_open_fd(fileno(file.stream()), SFM_WRITE, &format, SF_FALSE);
    if (!wav) return std::string("cannot write ") + path + ": " + sf_strerror(nullptr);
    const std::int64_t count = std::llround(result.duration_seconds * rate);
    std::vector<std::int16_t> block(1 << 16);
    // A count of 100000 is read as 65536 and then 34464 samples. The loop also ends at the first
    // fault, or when a read gives nothing, which without a failure leaves a shorter WAV and no
    // fault.
    for (std::int64_t written = 0; written < count && fault.empty();) {
        const int got = source.read(block.data(), static_cast<int>(std::min<std::int64_t>(count - written, 1 << 16)));
        if (source.failed()) fault = source.why();
        if (got <= 0) break;
        if (sf_write_short(wav, block.data(), got) != got)
            fault = std::string("cannot write ") + path + ": " + sf_strerror(wav);
        written += got;
    }
    // The close completes the WAV header, so it must come before the commit. An earlier fault is
    // kept over a failed close, and any fault skips the commit.
    if (sf_close(wav) != 0 && fault.empty()) fault = "cannot write " + path;
    return fault.empty() ? file.commit() : fault;
}

std::string batch_views::add_recording(std::size_t index, const batch_input& input, const std::string& name,
                                       const std::string& in_place, const recording_result& result) {
    const analysis_condition_record& condition = result.contour.condition;
    // Seconds between frames: 160 samples at 16000 give 0.01. Without the cast the integer
    // division would give 0.
    const double frame_step = static_cast<double>(condition.frame_length) / condition.sample_freq;
    // Stored before any drawing, so a recording whose picture fails still has its row in the
    // summary file.
    summaries_[index] = summarise_frames(name, result.contour.frames, frame_step);
    if (!options_->plot_dir.empty()) {
        const std::string path = place_(options_->plot_dir, input) + plot_extension(options_->plot.format);
        std::string fault = picture(path, input, name, result, options_->plot);
        if (!fault.empty()) return fault;
    }
    if (options_->report_dir.empty()) return "";
    report_entry entry;
    entry.summary = *summaries_[index];
    plot_settings svg = options_->plot;
    svg.format = plot_format::svg;
    const std::string overview = place_((fs::path(options_->report_dir) / "overviews").string(), input) + ".svg";
    std::string fault = picture(overview, input, name, result, svg);
    if (fault.empty()) fault = report_audio(input, in_place, result, entry.audio);
    if (!fault.empty()) return fault;
    entry.overview = relative_link(overview, options_->report_dir);
    entry.layout = svg_overview_layout(result.duration_seconds, svg);
    // Filled last, so a recording with a failed picture or audio leaves its slot empty and finish
    // leaves it out of the report.
    entries_[index] = std::move(entry);
    return "";
}

// Reads the slots without a lock, so every add_recording must have returned. The entries are moved
// out, so it is meant to be called once for each start.
std::vector<input_fault> batch_views::finish() {
    std::vector<input_fault> faults;
    if (!options_->summary_path.empty()) {
        table_format format = table_format::csv;
        summary_format_of(options_->summary_path, format);
        std::string text = summary_header(format);
        for (const std::optional<recording_summary>& summary : summaries_)
            if (summary) text += summary_row(format, *summary);
        table_file file;
        std::string why = file.create(options_->summary_path);
        if (why.empty()) std::fwrite(text.data(), 1, text.size(), file.stream());
        if (why.empty()) why = file.commit();
        // A failed summary is noted and the report is still attempted, so up to two faults can
        // come back.
        if (!why.empty()) faults.push_back({options_->summary_path, why});
    }
    if (!options_->report_dir.empty()) {
        std::vector<report_entry> entries;
        for (std::optional<report_entry>& entry : entries_)
            if (entry) entries.push_back(std::move(*entry));
        std::string why = write_corpus_report(options_->report_dir, entries);
        if (!why.empty()) faults.push_back({options_->report_dir, why});
    }
    return faults;
}
