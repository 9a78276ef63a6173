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

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "analysis/frame_analysis.hpp"
#include "analysis/pitch_estimator.hpp"
#include "analysis/speech_input.hpp"
#include "base/cancellation.hpp"
#include "base/interrupts.hpp"
#include "base/program_exit.hpp"
#include "base/version.hpp"
#include "condition/analysis_condition.hpp"
#include "display/graphics.hpp"
#include "display/hard_copy.hpp"
#include "display/page.hpp"
#include "display/page_geometry.hpp"
#include "listing/listing.hpp"
#include "run/classic_ends.hpp"

namespace {

// Everything one run owns. Frame numbers and counts are 64-bit: long
// recordings are analysed whole, with frame numbers that keep counting past
// 32767.
struct classic_run {
    const char* data_file_name = nullptr;
    const char* condition_file_name = "korvel.cfg";
    const char* result_file_name = "";
    bool listing_on = false;
    analysis_condition_record condition;
    std::int64_t sample_count = 0;     // bytes of the data file div 2
    std::int64_t frame_count = 0;      // sample_count / frame_length, rounded up
    std::int64_t page_count = 0;       // frame_count / frames_per_page, rounded up
    page_layout layout;                // frames_per_page, peak_abs, graph_driver
    speech_reader reader;
    pitch_estimator estimator;
    trace_state traces;
    result_listing listing;
    cancellation_token cancel;  // cancelled by the program's interrupts
};

// SIGQUIT too, interrupts ignored at the start (nohup) left ignored, failed
// writes instead of SIGPIPE and SIGXFSZ, and SIGCONT noted for the key wait.
constexpr interrupt_rules classic_interrupts{.quit = true, .keep_ignored = true, .writes_fail = true,
                                             .note_continue = true};

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the result file would be one of the run's inputs: opening it for
// writing would empty that input before it is read.
bool result_names_an_input(const classic_run& run, const struct stat& data_status) {
    struct stat result_status {};
    if (stat(run.result_file_name, &result_status) != 0) return false;
    if (same_file(result_status, data_status)) return true;
    struct stat condition_status {};
    return stat(run.condition_file_name, &condition_status) == 0 && same_file(result_status, condition_status);
}

// Whether the result file would be one of the run's hard copies (a name
// <base>-<digits>.png in the current folder): a page would be written over
// the listing.
bool result_names_a_hard_copy(const classic_run& run) {
    const std::string path = run.result_file_name;
    const std::string::size_type slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!is_hard_copy_name(hard_copy_base_name(run.data_file_name), name)) return false;
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    struct stat folder_status {}, here {};
    return stat(folder.c_str(), &folder_status) == 0 && stat(".", &here) == 0 && same_file(folder_status, here);
}

void print_help(const char* program) {
    std::printf(
        "Usage: %s data_file [condition_file] [out_file]\n"
        "\n"
        "Analyses the pitch of recorded speech frame by frame.\n"
        "  data_file       headerless signed 16-bit little-endian samples, one channel\n"
        "  condition_file  the analysis conditions (default korvel.cfg): sampling\n"
        "                  frequency, pitch range, frame and window length in ms,\n"
        "                  dots per frame, voiced threshold, amplitude gate, order\n"
        "  out_file        the result listing, one row per frame:\n"
        "                  Frame  Ampl Pitch  C_MAX  k1\n"
        "\n"
        "In the listing, Pitch 0 is a quiet frame (Ampl not above the amplitude\n"
        "gate, not analysed); Pitch equal to the lowest pitch of the conditions is\n"
        "an analysed frame judged unvoiced; any other Pitch is voiced, in Hz.\n"
        "\n"
        "Each page shows the waveform above the pitch contour and waits for a key;\n"
        "without a window system every page is written as a PNG hard copy.\n"
        "\n"
        "Exit status: 0 done, 1 a fault (its message on standard output), 255\n"
        "drawing without a display, 130 window closed, 128+n after signal n.\n"
        "Recordings in WAV, FLAC and other formats: velmarn-batch.\n",
        program);
}

std::int64_t divide_rounding_up(std::int64_t count, std::int64_t size) {
    return count / size + (count % size > 0 ? 1 : 0);
}

void run_frame(classic_run& run, std::int64_t frame_index) {
    end_on_speech_fault(advance_input(run.reader, frame_index == 0), run.data_file_name, run.cancel);
    frame_result frame = measure_frame(run.reader, frame_index + 1);
    draw_waveform_columns(run.traces, run.layout, reported_frame(run.reader));
    estimate_frame(run.estimator, run.reader, run.condition.ampl_thres, frame);
    end_on_estimator_fault(frame.fault);
    if (frame.analysed) draw_pitch_step(run.traces, run.layout, frame.Pitch);
    advance_frame(run.traces, run.layout);
    if (run.listing_on)
        write_listing_row(run.listing, frame.frame_number, frame.Ampl, frame.Pitch, frame.C_MAX, frame.k1);
}

void run_pages(classic_run& run) {
    const std::int64_t frames_per_page = run.layout.frames_per_page;
    for (std::int64_t page_index = 0; page_index < run.page_count; ++page_index) {
        draw_page_frame(run.layout, page_index);
        if (page_index == 0) show_banner(run.layout.graph_driver);
        reset_traces(run.traces);
        // The page's frames may be read ahead, no further: a file that
        // changes while a page waits is read as it is after the key.
        allow_read_ahead(run.reader, frames_per_page + (page_index == 0 ? run.reader.lead_frames : 0));
        for (std::int64_t position = 0; position < frames_per_page; ++position) {
            end_if_cancelled(run.cancel);
            run_frame(run, page_index * frames_per_page + position);
            if (run.reader.data_ended) break;
        }
        end_page(page_index, run.reader.data_ended, run.layout.graph_driver);
        if (run.reader.data_ended) break;
    }
}

void run_sequence(classic_run& run, int argc, char** argv) {
    const char* program = argc > 0 ? argv[0] : "velmarn";
    if (argc < 2) {
        std::printf("\nUsage: %s data_file [condition_file] [out_file]", program);
        end_program(0);
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        print_help(program);
        end_program(0);
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Velmarn pitch analyser %s\n", velmarn_version);
        end_program(0);
    }
    run.data_file_name = argv[1];
    run.condition_file_name = argc >= 3 ? argv[2] : "korvel.cfg";
    run.listing_on = argc >= 4;
    run.result_file_name = run.listing_on ? argv[3] : "";

    struct stat data_status {};
    std::FILE* data_file = open_speech_file(run.data_file_name, data_status);
    if (!data_file) fail("** Error to open %s **", run.data_file_name);
    run.reader.file = data_file;  // closed by the run's end from here on
    if (run.listing_on) {
        if (result_names_an_input(run, data_status) || result_names_a_hard_copy(run))
            fail("** Error to open %s **", run.result_file_name);
        if (!open_listing(run.listing, run.result_file_name)) {
            // A FIFO's open that a signal interrupted ends as the signal asks.
            end_if_cancelled(run.cancel);
            fail("** Error to open %s **", run.result_file_name);
        }
    }
    if (const char* container = audio_container_of(data_file))
        std::fprintf(stderr,
                     "velmarn: %s begins like a %s file; it is read as headerless 16-bit samples all the same "
                     "(velmarn-batch reads %s files)\n",
                     run.data_file_name, container, container);

    end_on_condition_fault(read_analysis_condition(run.condition_file_name, run.condition, run.cancel),
                           run.condition_file_name, run.cancel);
    const analysis_condition_record& c = run.condition;

    name_hard_copies(run.data_file_name);
    const int graph_driver = start_graphics(run.data_file_name);

    run.sample_count = static_cast<std::int64_t>(data_status.st_size) / 2;
    run.frame_count = divide_rounding_up(run.sample_count, c.frame_length);
    const std::int64_t frames_per_page = frames_per_page_of(c.dots_per_frame);
    run.page_count = divide_rounding_up(run.frame_count, frames_per_page);

    const peak_scan scan = scan_peak(data_file, run.sample_count, run.cancel);
    end_on_speech_fault(scan.fault, run.data_file_name, run.cancel);
    const std::int32_t peak_abs = scan.peak_abs;
    stop_speech_reader(run.reader);
    data_file = open_speech_file(run.data_file_name, data_status);
    if (!data_file) fail("** Error to re-open %s **", run.data_file_name);
    start_speech_reader(run.reader, c, data_file);
    end_on_estimator_fault(start_pitch_estimator(run.estimator, c));
    run.layout = make_page_layout(c, run.data_file_name, graph_driver, peak_abs);
    derive_wave_scale(run.traces, peak_abs);

    if (run.listing_on) write_listing_header(run.listing, c, run.data_file_name, run.result_file_name);
    run_pages(run);
    if (run.estimator.lowered_order_frames > 0)
        std::fprintf(stderr, "velmarn: %lld frames analysed at a lower prediction order (error spent)\n",
                     static_cast<long long>(run.estimator.lowered_order_frames));
    closegraph();
    end_program(0);
}

}  // namespace

int run_velmarn(int argc, char** argv) {
    ensure_standard_streams();
    const std::unique_ptr<classic_run> run = std::make_unique<classic_run>();
    const interrupt_handlers handlers(run->cancel, classic_interrupts);
    set_key_wait_cancellation(&run->cancel);
    try {
        run_sequence(*run, argc, argv);
    } catch (const program_end& end) {
        set_key_wait_cancellation(nullptr);
        stop_speech_reader(run->reader);
        return end.status;
    }
    return 0;  // not reached: the sequence always ends through end_program
}
