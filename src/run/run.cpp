// The run sequence.
//
// Start-up, in order: command line; the data file opened, then the result
// file; the condition file read; lead_frames; graphics started; the data file
// measured; a first pass for its largest absolute sample (the waveform scale
// of every page depends on it); the file opened again; the listing header.
// Then page after page, frame after frame: read ahead into the analysis
// buffer, level, waveform, pitch for loud frames, contour, listing row. The
// run ends after the page on which the data ran out, or after the last page.
#include "run/run.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "analysis/linear_prediction.hpp"
#include "analysis/pitch_search.hpp"
#include "analysis/speech_input.hpp"
#include "condition/analysis_condition.hpp"
#include "display/graphics.hpp"
#include "display/page.hpp"
#include "run/listing.hpp"
#include "run/program_exit.hpp"
#include "run/run_state.hpp"

namespace {

const char* condition_file_name = "korvel.cfg";
bool listing_on = false;

// Opens a speech file for binary reading. Only a regular file is accepted:
// a directory or a device cannot be measured, and opening does not wait for a
// FIFO's writer. Fills status with the file's identity.
std::FILE* open_data_file(const char* path, struct stat& status) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "rb");
    if (!file) close(fd);
    return file;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the result file would be one of the run's inputs: opening it for
// writing would empty that input before it is read.
bool result_names_an_input(const char* result_path, const struct stat& data_status) {
    struct stat result_status {};
    if (stat(result_path, &result_status) != 0) return false;
    if (same_file(result_status, data_status)) return true;
    struct stat condition_status {};
    return stat(condition_file_name, &condition_status) == 0 && same_file(result_status, condition_status);
}

std::int64_t divide_rounding_up(std::int64_t count, std::int64_t size) {
    return count / size + (count % size > 0 ? 1 : 0);
}

// Largest absolute sample of the first sample_count samples; -32768 counts
// as 32768. The scan stops early at the end of the stream or a read error.
std::int32_t scan_peak(std::FILE* file, std::int64_t sample_count) {
    std::int32_t largest = 0, smallest = 0;
    unsigned char bytes[1 << 16];
    std::int64_t remaining = sample_count;
    while (remaining > 0) {
        check_interrupt();
        std::size_t wanted = remaining < static_cast<std::int64_t>(sizeof bytes / 2)
                                 ? static_cast<std::size_t>(remaining) * 2
                                 : sizeof bytes;
        std::size_t got = std::fread(bytes, 1, wanted, file) / 2;
        for (std::size_t i = 0; i < got; ++i) {
            std::int32_t sample = static_cast<std::int16_t>(
                static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
            if (sample > largest) largest = sample;
            if (sample < smallest) smallest = sample;
        }
        if (got * 2 < wanted) break;
        remaining -= static_cast<std::int64_t>(got);
    }
    return largest > -smallest ? largest : -smallest;
}

void run_frame(std::int64_t frame_index) {
    const analysis_condition_record& c = analysis_condition;
    advance_input(frame_index == 0);
    std::int32_t Ampl = frame_level(frame_buffer, c.frame_length);
    draw_waveform_columns();
    int Pitch = 0;
    if (Ampl > c.ampl_thres) {
        Pitch = estimate_pitch(analysis_buffer, c.window_length, c.sample_freq, c.min_pitch, c.max_pitch);
        draw_pitch_step(Pitch);
    } else {
        C_MAX = 0.0f;
        reflection[0] = 0.0f;
    }
    advance_frame();
    if (listing_on) write_listing_row(frame_index + 1, Ampl, Pitch, C_MAX, reflection[0]);
}

void run_pages() {
    for (std::int64_t page_index = 0; page_index < run_state.page_count; ++page_index) {
        draw_page_frame(page_index);
        if (page_index == 0) show_banner(run_state.graph_driver);
        reset_traces();
        for (std::int64_t position = 0; position < run_state.frames_per_page; ++position) {
            check_interrupt();
            run_frame(page_index * run_state.frames_per_page + position);
            if (run_state.data_ended) break;
        }
        end_page(page_index, run_state.data_ended, run_state.graph_driver);
        if (run_state.data_ended) break;
    }
}

}  // namespace

[[noreturn]] void run_velmarn(int argc, char** argv) {
    install_interrupt_handlers();
    // A run starts from nothing (this matters only where one process makes
    // several runs, as the fuzz targets do).
    run_state = run_state_record{};
    reset_estimator();
    if (argc < 2) {
        std::printf("\nUsage: %s data_file [condition_file] [out_file]", argc > 0 ? argv[0] : "velmarn");
        end_program(0);
    }
    const char* data_file_name = argv[1];
    condition_file_name = argc >= 3 ? argv[2] : "korvel.cfg";
    listing_on = argc >= 4;
    const char* result_file_name = listing_on ? argv[3] : "";
    run_state.data_file_name = data_file_name;

    struct stat data_status {};
    std::FILE* data_file = open_data_file(data_file_name, data_status);
    if (!data_file) {
        std::printf("** Error to open %s **", data_file_name);
        end_program(1);
    }
    if (listing_on && (result_names_an_input(result_file_name, data_status) || !open_listing(result_file_name))) {
        std::printf("** Error to open %s **", result_file_name);
        end_program(1);
    }

    read_analysis_condition(condition_file_name);
    const analysis_condition_record& c = analysis_condition;
    run_state.lead_frames = static_cast<std::int16_t>((c.window_length / c.frame_length) / 2);

    name_hard_copies(data_file_name);
    run_state.graph_driver = static_cast<std::int16_t>(start_graphics());

    run_state.sample_count = static_cast<std::int64_t>(data_status.st_size) / 2;
    run_state.frame_count = divide_rounding_up(run_state.sample_count, c.frame_length);
    run_state.frames_per_page = 600 / c.dots_per_frame;
    run_state.page_count = divide_rounding_up(run_state.frame_count, run_state.frames_per_page);

    std::int32_t largest = scan_peak(data_file, run_state.sample_count);
    std::fclose(data_file);
    data_file = open_data_file(data_file_name, data_status);
    if (!data_file) {
        std::printf("** Error to re-open %s **", data_file_name);
        end_program(1);
    }
    start_speech_input(data_file);
    run_state.peak_abs = largest;
    derive_wave_scale(run_state.peak_abs);

    if (listing_on) write_listing_header(data_file_name, result_file_name);
    run_pages();
    closegraph();
    end_program(0);
}
