/*
 * Writes the analysis listing as text through one buffered stream and carries a failed write into
 * the run's exit status. Opening the listing registers its close for the end of the program, so
 * the listing object has to live until then. The header and the rows go through the same stream
 * with an error check after each, and with no file open they do nothing. Checking and closing
 * share write_fault_reported: whichever meets the failure first prints the message and the other
 * stays silent.
 */
#include "listing/listing.hpp"

#include "base/program_exit.hpp"
#include "listing/listing_numbers.hpp"

namespace {

void print_write_fault(result_listing& listing) {
    std::printf("** Error to write %s **", listing.name);
    listing.write_fault_reported = true;
}

// A write that failed ends the run now, so the status says so.
void check_written(result_listing& listing) {
    // The stream is buffered, so an error can show up rows after the one that caused it, or only
    // at the close.
    if (listing.file && std::ferror(listing.file) && !listing.write_fault_reported) {
        print_write_fault(listing);
        // The flag is already set here, so the close that runs at the program's end doesn't print
        // the message again.
        end_program(1);
    }
}

int close_at_end(void* listing, int status) { return close_listing(*static_cast<result_listing*>(listing), status); }

// Milliseconds of a length in samples, rounded to single precision first.
double length_ms(int samples, int sample_freq) { return static_cast<float>(samples * 1000.0 / sample_freq); }

}  // namespace

bool open_listing(result_listing& listing, const char* result_file_name) {
    // Only the pointer is kept: the name must stay valid until the listing is closed, because the
    // fault message prints it.
    listing.name = result_file_name;
    listing.write_fault_reported = false;
    listing.file = std::fopen(result_file_name, "w");
    if (listing.file) on_program_end(close_at_end, &listing);
    return listing.file != nullptr;
}

std::string listing_header_text(const analysis_condition_record& c, const char* data_file_name,
                                const char* result_file_name) {
    std::string text = "Velmarn analysis result \n";
    char line[512];
    auto add = [&](const char* format, auto... values) {
        // snprintf returns the full length even when it cuts the text, so 511 characters still fit
        // beside the terminating zero and 512 take the long path.
        const int length = std::snprintf(line, sizeof line, format, values...);
        if (length >= static_cast<int>(sizeof line)) {
            // A long file name: the line at its own length.
            std::string long_line(static_cast<std::size_t>(length) + 1, '\0');
            std::snprintf(long_line.data(), long_line.size(), format, values...);
            long_line.pop_back();
            text += long_line;
        } else if (length > 0) {
            text.append(line, static_cast<std::size_t>(length));
        }
    };
    add("\nSpeech File: %s \n", data_file_name);
    add("Result File: %s \n", result_file_name);
    text += "\nAnalysis condition: \n";
    add("    Sample Freq = %d Hz \n", c.sample_freq);
    add("    Min. Pitch  = %3d Hz \n", c.min_pitch);
    add("    Max. Pitch  = %3d Hz \n", c.max_pitch);
    add("    Frame Length= %3d (%4.1f ms) \n", c.frame_length, length_ms(c.frame_length, c.sample_freq));
    add("    WindowLength= %d (%4.1f ms) \n", c.window_length, length_ms(c.window_length, c.sample_freq));
    add("    Voiced Thres= %5.2f \n", static_cast<double>(c.voiced_thres));
    add("    Ampl. Thres = %d \n", c.ampl_thres);
    add("    LPC Order   = %d \n", c.lpc_order);
    text += "\nFrame  Ampl Pitch  C_MAX      k1\n";
    return text;
}

void write_listing_header(result_listing& listing, const analysis_condition_record& c, const char* data_file_name,
                          const char* result_file_name) {
    if (!listing.file) return;
    const std::string text = listing_header_text(c, data_file_name, result_file_name);
    std::fwrite(text.data(), 1, text.size(), listing.file);
    check_written(listing);
}

void write_listing_row(result_listing& listing, std::int64_t frame_number, std::int32_t Ampl, int Pitch, float C_MAX,
                       float k1) {
    if (!listing.file) return;
    char row[listing_row_capacity];
    const int length = format_listing_row(row, frame_number, Ampl, Pitch, C_MAX, k1);
    std::fwrite(row, 1, static_cast<std::size_t>(length), listing.file);
    check_written(listing);
}

int close_listing(result_listing& listing, int status) {
    if (!listing.file) return status;
    std::FILE* file = listing.file;
    // Cleared before closing, so a second call, such as the registered one after an explicit
    // close, returns its status and leaves the closed stream alone.
    listing.file = nullptr;
    bool failed = std::fflush(file) != 0 || std::ferror(file);
    // fclose stands first in the expression so that it runs even when the flush has already
    // failed.
    failed = (std::fclose(file) != 0) || failed;
    // A status that is already nonzero passes through unchanged and without the message.
    if (failed && !listing.write_fault_reported && status == 0) {
        print_write_fault(listing);
        return 1;
    }
    return status;
}
