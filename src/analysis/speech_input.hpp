// The speech file, frame input, the sliding analysis buffer and the frame
// level.
//
// A speech file is headerless signed 16-bit samples, low byte first. It is
// opened (a regular file only), measured, scanned once for its largest
// absolute sample, and opened again for the frames. A speech_reader then
// delivers frame_length samples at a time into frame_buffer; the first read
// that cannot deliver a whole frame pads it with zeros, sets data_ended and
// closes the file. Every frame is followed by a slide: analysis_buffer keeps
// the last window_length samples, oldest first, zeros where the speech has
// not reached yet. Frames may also be pushed by a caller that decodes its own
// audio.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>

#include "base/cancellation.hpp"
#include "condition/analysis_condition.hpp"

// Two bytes, low byte first, as a signed 16-bit sample.
inline std::int16_t sample_at(const unsigned char* bytes) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)));
}

// Opens a speech file for binary reading, or null. Only a regular file is
// accepted: a directory or a device cannot be measured, and opening does not
// wait for a FIFO's writer. Fills status with the file's identity and size.
std::FILE* open_speech_file(const char* path, struct stat& status);

// What stops the reading of a speech file before its end: a read error (a
// failing disk, a network file system; the samples after it are not
// silence), or the caller's token cancelled.
enum class speech_fault { none, read_error, cancelled };

struct peak_scan {
    std::int32_t peak_abs = 0;  // of the samples scanned
    speech_fault fault = speech_fault::none;
};

// Largest absolute sample of the first sample_count samples from the file's
// position; -32768 counts as 32768. The scan stops early at the end of the
// stream, at a read error, and when cancel is cancelled (looked at before
// every block).
[[nodiscard]] peak_scan scan_peak(std::FILE* file, std::int64_t sample_count, const cancellation_token& cancel);

// What the file's first bytes say it is when it is a container of audio
// rather than bare samples ("WAV", "AIFF", "FLAC", "Ogg"), or null. Reads
// without moving the file's position.
const char* audio_container_of(std::FILE* file);

// The most bytes of the file read in one go: a whole number of the longest
// frames.
constexpr int read_ahead_capacity = 2 * frame_capacity * 50;

struct speech_reader {
    int frame_length = 0;
    int window_length = 0;
    int lead_frames = 0;          // (window_length div frame_length) div 2
    std::FILE* file = nullptr;    // null once the data has ended, or when frames are pushed
    bool buffer_started = false;  // the first slide clears the buffer
    bool data_ended = false;      // set by the first frame that could not be read whole
    std::int16_t frame_buffer[frame_capacity] = {};
    std::int16_t analysis_buffer[window_capacity] = {};
    // Frames that may be read from the file ahead of need (see
    // allow_read_ahead), and the bytes read but not yet taken.
    std::int64_t frames_allowed = 0;
    int read_ahead_at = 0;
    int read_ahead_end = 0;
    unsigned char read_ahead[read_ahead_capacity];
};

// Readies the reader for the conditions' frame and window; file (may be
// null, else not yet read through) is read from its current position,
// unbuffered (the reader buffers it), and closed here when the data runs
// out.
void start_speech_reader(speech_reader& reader, const analysis_condition_record& condition, std::FILE* file);

// (window_length div frame_length) div 2: the input runs this many frames
// ahead of the frame reported, so that it lies near the window's middle.
int lead_frames_of(const analysis_condition_record& condition);

// Reads lead_frames + 1 frames for the first reported frame, one frame
// otherwise, each followed by its slide; stops at the first read error.
speech_fault advance_input(speech_reader& reader, bool first_frame);

// Reads one frame from the file into frame_buffer (no slide). A read error
// leaves the data not ended (nothing after it is known) and the file open.
speech_fault read_frame(speech_reader& reader);

// Lets the next frames frames be read from the file in as few reads as fit
// read_ahead_capacity, instead of one read a frame; the file is never read
// beyond them, so a change to it made after they are taken (while a page
// waits for its key) is seen by the frames after them.
void allow_read_ahead(speech_reader& reader, std::int64_t frames);

// Takes count samples (count < frame_length: the data ends here, the rest is
// silence) as the next frame and slides it into the analysis buffer.
void push_frame(speech_reader& reader, const std::int16_t* samples, int count);

void slide_analysis_buffer(speech_reader& reader);

// The samples of the frame being reported: lead_frames frames after the
// oldest sample of the analysis buffer. A window shorter than a frame holds
// only the frame's tail, so then the frame buffer.
const std::int16_t* reported_frame(const speech_reader& reader);

// Closes the file if it is still open.
void stop_speech_reader(speech_reader& reader);

// RMS of the frame, rounded half up: level_of(sum x^2 / n). A frame of
// nearly all -32768 rounds to 32768, which is kept (hence 32-bit).
std::int32_t frame_level(const std::int16_t* frame, int frame_length);

// The level of a mean square, the one rounding of a level:
// (int)(sqrt(mean_square) + 0.5).
std::int32_t level_of(double mean_square);
