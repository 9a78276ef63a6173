/*
 * Works out how many rows a recording yields and where each stretch of them begins and ends. A
 * layout is derived from the conditions and the method's context; plan_stretch places one stretch
 * by it, and plan_stretches repeats that from frame 0 to the total. Nothing is kept between calls.
 */
#include "recording/stretch_plan.hpp"

#include <algorithm>

#include "analysis/speech_input.hpp"

std::int64_t reported_frame_count(const analysis_condition_record& condition, std::int64_t sample_count) {
    if (sample_count <= 0) return 0;
    const std::int64_t F = condition.frame_length, lead = lead_frames_of(condition);
    const std::int64_t frames_per_page = frames_per_page_of(condition.dots_per_frame);
    const std::int64_t page_frames =
        divide_rounding_up(divide_rounding_up(sample_count, F), frames_per_page) * frames_per_page;
    // With F = 100, lead 0 and pages of 50 frames, 5000 samples give 51, cut to the 50 of the
    // page; a lead of 3 with 250 samples gives 0, raised to 1.
    return std::min(std::max<std::int64_t>(1, sample_count / F + 1 - lead), page_frames);
}

stretch_layout stretch_layout_of(const analysis_condition_record& condition, int context_frames) {
    stretch_layout layout;
    layout.frame_length = condition.frame_length;
    layout.lead = lead_frames_of(condition);
    layout.context = context_frames;
    // A stretch is also long enough that its context costs little beside
    // it (a method that primes a stretch with many frames), up to
    // stretch_samples_most samples.
    const std::int64_t plain = std::max<std::int64_t>(1, stretch_samples / condition.frame_length);
    const std::int64_t most = std::max<std::int64_t>(1, stretch_samples_most / condition.frame_length);
    // For frames of 100 samples plain is 3200 and most 12800: a context of 10 keeps 3200, 400 asks
    // for 8000, and 1000 asks for 20000 but gets 12800.
    layout.stretch_frames = std::max(plain, std::min(most, std::int64_t{stretch_context_share} * context_frames));
    return layout;
}

stretch_span plan_stretch(const stretch_layout& layout, std::int64_t first_frame, std::int64_t total_frames) {
    stretch_span span;
    span.first_frame = first_frame;
    span.frame_count = layout.stretch_frames;
    if (total_frames >= 0)
        span.frame_count = std::max<std::int64_t>(0, std::min(span.frame_count, total_frames - first_frame));
    span.first_file_frame = std::max<std::int64_t>(0, first_frame + layout.lead - layout.context);
    // Counted from the whole stretch even when frame_count was cut short, so it can lie past the
    // recording's last frame.
    span.end_file_frame = first_frame + layout.stretch_frames + layout.lead;
    span.last = total_frames >= 0 && first_frame + span.frame_count >= total_frames;
    return span;
}

std::vector<stretch_span> plan_stretches(const stretch_layout& layout, std::int64_t total_frames) {
    std::vector<stretch_span> spans;
    // Needs stretch_frames of at least 1, which stretch_layout_of ensures, or the loop would not
    // advance.
    for (std::int64_t first = 0; first < total_frames; first += layout.stretch_frames)
        spans.push_back(plan_stretch(layout, first, total_frames));
    return spans;
}
