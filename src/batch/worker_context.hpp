// What one thread of a batch owns for the stretches it analyses: the frame
// method's state (the classic estimator's tables), the audio source and
// buffer a stretch's own samples are read with, and the buffer of a
// recording read whole. Each pool worker and each recording thread has its
// own, made when the thread starts and kept for its every stretch, so
// nothing is allocated once the buffers have grown.
#pragma once

#include <cstdint>
#include <vector>

#include "recording/audio_source.hpp"
#include "recording/frame_method.hpp"

struct worker_context {
    // cancel: the batch's token, which the source's opens watch.
    explicit worker_context(const cancellation_token* cancel) : source(cancel) {}
    method_context method;
    audio_source source;                  // a stretch's samples, read by the worker itself
    std::vector<std::int16_t> span;       // those samples
    std::vector<std::int16_t> whole;      // a recording read whole by its thread
};
