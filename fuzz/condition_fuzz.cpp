// Any bytes as a condition file. The reader must stop at a fault or accept
// values that are all within their ranges; it must never read out of bounds
// or hang.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "condition/analysis_condition.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> copy(data, data + size);
    std::FILE* file = size ? fmemopen(copy.data(), size, "rb") : std::fopen("/dev/null", "rb");
    if (!file) return 0;
    analysis_condition_record record;
    const cancellation_token not_cancelled;
    condition_outcome outcome = parse_analysis_condition(file, record, not_cancelled);
    std::fclose(file);
    if (outcome.fault == condition_fault::none) {
        const analysis_condition_record& r = record;
        bool accepted = r.sample_freq >= 6400 && r.sample_freq <= 32000 && r.min_pitch >= 80 &&
                        r.max_pitch <= 500 && r.max_pitch > r.min_pitch && r.frame_length >= 10 &&
                        r.frame_length <= 640 && r.window_length >= 80 && r.window_length <= 1280 &&
                        r.dots_per_frame >= 1 && r.dots_per_frame <= 10 && r.voiced_thres >= 0.0f &&
                        r.voiced_thres <= 1.5f && r.ampl_thres >= 0 && r.lpc_order >= 0 && r.lpc_order <= 14;
        if (!accepted) __builtin_trap();
    } else if (outcome.fault == condition_fault::illegal_item && (outcome.item < 1 || outcome.item > 9)) {
        __builtin_trap();
    }
    return 0;
}
