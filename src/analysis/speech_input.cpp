#include "analysis/speech_input.hpp"

#include <cmath>
#include <cstring>

#include "condition/analysis_condition.hpp"
#include "run/run_state.hpp"

std::int16_t frame_buffer[frame_capacity];
std::int16_t analysis_buffer[window_capacity];

namespace {

std::FILE* data_file = nullptr;
bool buffer_started = false;

// Two bytes, low byte first, as a signed 16-bit sample.
std::int16_t sample_at(const unsigned char* bytes) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8)));
}

}  // namespace

void start_speech_input(std::FILE* file) {
    data_file = file;
    buffer_started = false;
}

std::FILE* speech_input_file() { return data_file; }

void read_frame() {
    const int frame_length = analysis_condition.frame_length;
    int count = 0;
    if (data_file) {
        unsigned char bytes[2 * frame_capacity];
        std::size_t got = std::fread(bytes, 1, 2 * static_cast<std::size_t>(frame_length), data_file);
        // A lone last byte is no sample.
        count = static_cast<int>(got / 2);
        for (int i = 0; i < count; ++i) frame_buffer[i] = sample_at(bytes + 2 * i);
    }
    if (count < frame_length) {
        // End of file and a read error alike end the data; the rest of the
        // frame is silence.
        std::memset(frame_buffer + count, 0, sizeof(std::int16_t) * static_cast<std::size_t>(frame_length - count));
        run_state.data_ended = true;
        if (data_file) {
            std::fclose(data_file);
            data_file = nullptr;
        }
    }
}

void slide_analysis_buffer(const std::int16_t* frame, int frame_length, std::int16_t* buffer,
                           int window_length) {
    if (!buffer_started) {
        std::memset(buffer, 0, sizeof(std::int16_t) * static_cast<std::size_t>(window_length));
        buffer_started = true;
    } else if (window_length > frame_length) {
        std::memmove(buffer, buffer + frame_length,
                     sizeof(std::int16_t) * static_cast<std::size_t>(window_length - frame_length));
    }
    if (window_length >= frame_length) {
        std::memcpy(buffer + (window_length - frame_length), frame,
                    sizeof(std::int16_t) * static_cast<std::size_t>(frame_length));
    } else {
        // A window shorter than the frame keeps the frame's last samples.
        std::memcpy(buffer, frame + (frame_length - window_length),
                    sizeof(std::int16_t) * static_cast<std::size_t>(window_length));
    }
}

void advance_input(bool first_frame) {
    const int reads = first_frame ? run_state.lead_frames + 1 : 1;
    for (int i = 0; i < reads; ++i) {
        read_frame();
        slide_analysis_buffer(frame_buffer, analysis_condition.frame_length, analysis_buffer,
                              analysis_condition.window_length);
    }
}

std::int32_t frame_level(const std::int16_t* frame, int frame_length) {
    double sum = 0.0;
    for (int i = 0; i < frame_length; ++i) {
        double sample = frame[i];
        sum += sample * sample;
    }
    double mean_square = sum / frame_length;
    return static_cast<std::int32_t>(std::sqrt(mean_square) + 0.5);
}
