/*
 * Draws a recording page by page on the process's one off-screen display and saves the screen as a
 * PNG file whenever a page is done. The recording is read in two passes: the first finds the
 * largest sample, which sets the waveform's scale, and the second feeds the frames through a
 * speech_reader in step with the given pitches. The first pass runs before the display lock is
 * taken, so threads can scan side by side and wait just to draw.
 */
#include "batch/batch_pages.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include "analysis/speech_input.hpp"
#include "display/graphics.hpp"
#include "display/page.hpp"
#include "display/page_geometry.hpp"
#include "recording/audio_source.hpp"
#include "recording/stretch_plan.hpp"

namespace {

std::mutex display_lock;  // the one screen of the process

// The largest absolute sample of the recording at its analysis rate
// (-32768 counts as 32768).
std::string scan_recording_peak(const batch_options& options, const batch_input& input, int rate,
                                const cancellation_token* cancel, std::int32_t& peak) {
    audio_source source(cancel);
    std::string fault = source.open(input.path, options.recording.raw_rate, options.recording.channel);
    if (fault.empty()) fault = source.start(rate);
    if (!fault.empty()) return fault;
    std::vector<std::int16_t> block(1 << 16);
    peak = 0;
    for (;;) {
        const int got = source.read(block.data(), static_cast<int>(block.size()));
        if (source.failed()) return source.why();
        for (int i = 0; i < got; ++i) {
            // The negation is done in int, so -32768 becomes 32768, which 16 bits could not hold.
            const std::int32_t magnitude = block[static_cast<std::size_t>(i)] < 0 ? -block[static_cast<std::size_t>(i)]
                                                                                     : block[static_cast<std::size_t>(i)];
            if (magnitude > peak) peak = magnitude;
        }
        // A short block means the end. A recording of exactly 65536 samples takes a second read,
        // which gives 0.
        if (got < static_cast<int>(block.size())) return "";
    }
}

// The screen as page file path: a fresh name beside it, renamed into place.
std::string write_page(const std::string& path) {
    // An error here is left to mkstemp, which fails if the folder is missing and gives the reason.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return path + ": " + std::strerror(errno);
    close(fd);
    if (!write_screen_png(temporary.c_str()) || std::rename(temporary.c_str(), path.c_str()) != 0) {
        // Saved before std::remove can change it.
        const int error = errno;
        std::remove(temporary.c_str());
        return path + ": cannot write the page" + (error ? std::string(": ") + std::strerror(error) : "");
    }
    return "";
}

}  // namespace

std::string page_file_name(const std::string& pages_dir, const batch_input& input, std::int64_t number) {
    char digits[32];
    // At least three digits: page 7 ends in -007.png, page 1000 in -1000.png.
    std::snprintf(digits, sizeof digits, "-%03lld.png", static_cast<long long>(number));
    return (std::filesystem::path(pages_dir) / (input.table_name + digits)).string();
}

std::string write_recording_pages(const batch_options& options, const batch_input& input, const std::string& title,
                                  const analysis_condition_record& condition, const std::vector<std::int16_t>& pitches,
                                  const cancellation_token* cancel) {
    const int rate = condition.sample_freq;
    std::int32_t peak_abs = 0;
    std::string fault = scan_recording_peak(options, input, rate, cancel, peak_abs);
    if (!fault.empty()) return fault;
    audio_source source(cancel);
    fault = source.open(input.path, options.recording.raw_rate, options.recording.channel);
    if (fault.empty()) fault = source.start(rate);
    if (!fault.empty()) return fault;

    // Held until the function returns, page writing included, since the drawing calls and
    // write_screen_png share the one screen.
    std::lock_guard<std::mutex> hold(display_lock);
    start_offscreen_graphics();
    const page_layout layout = make_page_layout(condition, title.c_str(), driver_vga, peak_abs);
    trace_state traces;
    derive_wave_scale(traces, peak_abs);
    auto reader = std::make_unique<speech_reader>();
    start_speech_reader(*reader, condition, nullptr);
    const int F = condition.frame_length;
    std::int16_t frame[frame_capacity];
    // Returns false just for a failed read. At the recording's end got is short or 0 and is still
    // pushed, so the last pitches get their frames.
    auto read_frame_from_source = [&]() -> bool {
        const int got = source.read(frame, F);
        if (source.failed()) return false;
        push_frame(*reader, frame, got);
        return true;
    };
    const std::int64_t frames = static_cast<std::int64_t>(pitches.size());
    const std::int64_t frames_per_page = layout.frames_per_page;
    std::int64_t frame_index = 0;
    // The pitches, not the samples, decide the number of pages: 700 pitches at 300 frames a page
    // give pages of 300, 300 and 100, and no pitches give no file.
    for (std::int64_t page = 0; frame_index < frames; ++page) {
        draw_page_frame(layout, page);
        reset_traces(traces);
        for (std::int64_t position = 0; position < frames_per_page && frame_index < frames; ++position) {
            // The reader runs lead_frames ahead: with lead_frames 2, frame 0 is drawn after three
            // reads and frame 1 after the fourth.
            const int reads = frame_index == 0 ? reader->lead_frames + 1 : 1;
            for (int r = 0; r < reads; ++r)
                if (!read_frame_from_source()) return source.why();
            draw_waveform_columns(traces, layout, reported_frame(*reader));
            const std::int16_t Pitch = pitches[static_cast<std::size_t>(frame_index)];
            // A Pitch of 0 draws no step, but advance_frame is still called, which keeps the
            // waveform and the pitches aligned.
            if (Pitch != 0) draw_pitch_step(traces, layout, Pitch);
            advance_frame(traces, layout);
            ++frame_index;
        }
        // As the classic page stands at its key wait: the prompt line.
        setcolor(white);
        outtextxy(0, prompt_y(layout.graph_driver), prompt_text(reader->data_ended, layout.graph_driver));
        fault = write_page(page_file_name(options.pages_dir, input, page + 1));
        // Cleared before the fault is tested, so a failed write does not leave its page on the
        // shared screen.
        cleardevice();
        if (!fault.empty()) return fault;
    }
    return "";
}
