// How a recording is cut into stretches.
//
// The reported frames are cut into stretches of about stretch_samples
// samples (stretch_frames frames, at least one, and at least
// stretch_context_share times the context frames while that is at most
// stretch_samples_most samples). A stretch of reported frames
// [first_frame, first_frame + frame_count) needs the file frames from
// first_file_frame = max(0, first_frame + lead - context) on (the context
// frames its first window overlaps) up to end_file_frame = first_frame +
// stretch_frames + lead (one past the last file frame it pushes); lead is
// the frames a reported frame's window reaches ahead (lead_frames_of), and
// context the method's context_frames. These are pure functions of the
// conditions, the method's context and the recording's length: the stream
// reader, the workers that read their own samples and the tests all cut a
// recording the same way.
#pragma once

#include <cstdint>
#include <vector>

#include "condition/analysis_condition.hpp"

constexpr std::int64_t stretch_samples = 320000;
// A stretch holds at least this many times its context frames, while it
// holds at most stretch_samples_most samples.
constexpr int stretch_context_share = 20;
constexpr std::int64_t stretch_samples_most = 4 * stretch_samples;

// count / size rounded up (count >= 0, size > 0): the stretches or spans
// that hold count frames or samples.
inline std::int64_t divide_rounding_up(std::int64_t count, std::int64_t size) {
    return count / size + (count % size > 0 ? 1 : 0);
}

// The number of rows the classic run reports for sample_count samples.
std::int64_t reported_frame_count(const analysis_condition_record& condition, std::int64_t sample_count);

struct stretch_layout {
    std::int64_t frame_length = 0;    // samples
    std::int64_t lead = 0;            // file frames a window reaches past its reported frame
    std::int64_t context = 0;         // file frames a stretch is primed with
    std::int64_t stretch_frames = 0;  // reported frames a stretch
};

stretch_layout stretch_layout_of(const analysis_condition_record& condition, int context_frames);

struct stretch_span {
    std::int64_t first_frame = 0;       // reported, from 0
    std::int64_t frame_count = 0;       // at most stretch_frames
    std::int64_t first_file_frame = 0;  // the first file frame pushed, context included
    std::int64_t end_file_frame = 0;    // one past the last file frame pushed
    bool last = false;                  // known to be the recording's last
};

// The stretch that starts at reported frame first_frame, of a recording of
// total_frames reported frames (-1 while unknown: then a whole stretch, not
// known to be the last).
stretch_span plan_stretch(const stretch_layout& layout, std::int64_t first_frame, std::int64_t total_frames);

// Every stretch of a recording of total_frames reported frames, in order.
std::vector<stretch_span> plan_stretches(const stretch_layout& layout, std::int64_t total_frames);
