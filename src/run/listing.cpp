/*
 * Writes the analysis result as text through one stream held for the whole run. open_listing comes
 * first, then the header, the rows and last close_listing. While no file is open, the writing
 * functions do nothing and close_listing passes its status through. A failed write is reported on
 * standard output, and a flag shared by writing and closing keeps that message from coming twice.
 */
#include "run/listing.hpp"

#include <cstdio>

#include "condition/analysis_condition.hpp"
#include "run/listing_numbers.hpp"
#include "run/program_exit.hpp"

namespace {

std::FILE* result_file = nullptr;
const char* result_name = "";
bool write_fault_reported = false;

void print_write_fault() {
    std::printf("** Error to write %s **", result_name);
    write_fault_reported = true;
}

// A write that failed ends the run now, so the status says so.
void check_written() {
    if (result_file && std::ferror(result_file) && !write_fault_reported) {
        print_write_fault();
        end_program(1);
    }
}

// Milliseconds of a length in samples, rounded to single precision first.
double length_ms(int samples) {
    // The 1000.0 makes this a division of doubles: 100 samples at 8000 Hz give 12.5, where whole
    // numbers would give 12.
    return static_cast<float>(samples * 1000.0 / analysis_condition.sample_freq);
}

}  // namespace

bool open_listing(const char* result_file_name) {
    // Only the pointer is kept, so the caller's name must stay valid until the listing is closed:
    // the fault message prints it.
    result_name = result_file_name;
    result_file = std::fopen(result_file_name, "w");
    return result_file != nullptr;
}

bool listing_open() { return result_file != nullptr; }

void write_listing_header(const char* data_file_name, const char* result_file_name) {
    if (!result_file) return;
    const analysis_condition_record& c = analysis_condition;
    std::fprintf(result_file, "Velmarn analysis result \n");
    std::fprintf(result_file, "\nSpeech File: %s \n", data_file_name);
    std::fprintf(result_file, "Result File: %s \n", result_file_name);
    std::fprintf(result_file, "\nAnalysis condition: \n");
    std::fprintf(result_file, "    Sample Freq = %d Hz \n", c.sample_freq);
    std::fprintf(result_file, "    Min. Pitch  = %3d Hz \n", c.min_pitch);
    std::fprintf(result_file, "    Max. Pitch  = %3d Hz \n", c.max_pitch);
    std::fprintf(result_file, "    Frame Length= %3d (%4.1f ms) \n", c.frame_length, length_ms(c.frame_length));
    std::fprintf(result_file, "    WindowLength= %d (%4.1f ms) \n", c.window_length, length_ms(c.window_length));
    std::fprintf(result_file, "    Voiced Thres= %5.2f \n", static_cast<double>(c.voiced_thres));
    std::fprintf(result_file, "    Ampl. Thres = %d \n", c.ampl_thres);
    std::fprintf(result_file, "    LPC Order   = %d \n", c.lpc_order);
    std::fprintf(result_file, "\nFrame  Ampl Pitch  C_MAX      k1");
    std::fprintf(result_file, "\n");
    check_written();
}

void write_listing_row(std::int64_t frame_number, std::int32_t Ampl, int Pitch, float C_MAX, float k1) {
    if (!result_file) return;
    char row[listing_row_capacity];
    const int length = format_listing_row(row, frame_number, Ampl, Pitch, C_MAX, k1);
    std::fwrite(row, 1, static_cast<std::size_t>(length), result_file);
    check_written();
}

int close_listing(int status) {
    if (!result_file) return status;
    std::FILE* file = result_file;
    // Cleared before the closing, so a second call finds no file and does not close the stream
    // again.
    result_file = nullptr;
    bool failed = std::fflush(file) != 0 || std::ferror(file);
    // fclose stands first so that it runs even when the flush has failed; the other way round, ||
    // would skip it.
    failed = (std::fclose(file) != 0) || failed;
    // A status that already tells of a fault is kept; only 0 is turned into 1.
    if (failed && !write_fault_reported && status == 0) {
        print_write_fault();
        return 1;
    }
    return status;
}
