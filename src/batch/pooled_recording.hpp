// One recording through its method into its table, its stretches spread
// over the batch's pool.
//
// The recording is opened once, and every reading of it goes through that
// one descriptor (a rename or removal of its path meanwhile changes
// nothing). It is read as a stream, decoded once: when the gate is relative
// to its loudest frame, a first pass measures the frame levels and keeps
// the samples in a spool (sample_spool.hpp: memory up to a bound, a
// temporary file beyond it), which the analysis then reads; where the
// workers read the samples themselves, the levels are measured by them, a
// stretch a worker. The reported frames are cut into stretches
// (stretch_plan.hpp); each stretch takes a copy of the samples its frames
// need, the context frames before it included, and is analysed by a worker
// of the pool while the stream reads on; where the file can be entered at
// any sample (uncompressed, not resampled) the workers read their
// stretches' samples themselves, side by side, and a recording of one
// stretch is read whole (a relative gate measured on the same samples) and
// analysed by the calling thread. A staged method's stretches (the tracked
// method's) are observed side by side the same way and go in order through
// the recording's sequencer in a thread of its writer, which the pool's
// workers hand formatted rows back to. The stretches' rows are written in
// order, so the table does not depend on the number of threads. At most a
// fixed number of stretches are in flight over the whole batch
// (stretch_slots), which keeps memory flat in the length of a recording.
#pragma once

#include <cstdio>
#include <semaphore>
#include <string>
#include <vector>

#include "batch/analysis_pool.hpp"
#include "batch/batch_inputs.hpp"
#include "batch/batch_options.hpp"
#include "batch/batch_progress.hpp"
#include "batch/worker_context.hpp"
#include "recording/frame_method.hpp"
#include "recording/recording_contour.hpp"
#include "recording/table_writer.hpp"

using stretch_semaphore = std::counting_semaphore<1 << 20>;

// A stretch whose samples the recording's stream read holds that many slots,
// one that its worker reads itself (it holds only its rows) one: a batch of
// N threads has 8 N + 2 slots, so about 2 N stretches of samples are in
// flight, or 8 N of rows.
constexpr int stretch_slots_with_samples = 4;
inline std::ptrdiff_t stretch_slot_count(int threads) { return 8 * static_cast<std::ptrdiff_t>(threads) + 2; }

struct batch_plan {
    const batch_options* options = nullptr;
    const frame_method* method = nullptr;
    analysis_pool* pool = nullptr;
    stretch_semaphore* stretch_slots = nullptr;
    progress_counts* counts = nullptr;
    const cancellation_token* cancel = nullptr;  // the batch's interrupts; looked at between stretches
};

struct recording_result {
    std::string fault;            // empty when the table was written whole
    double duration_seconds = 0;  // of the analysed signal
    // With pages asked for: each reported frame's Pitch as the classic
    // listing gives it (0 quiet, min_pitch unvoiced), for the contour.
    std::vector<std::int16_t> page_pitches;
    // With summaries, pictures, a report or a TextGrid: every reported
    // frame's F0, voicing and level.
    recording_contour contour;
};

// Analyses input and writes its preamble, rows and ending to out (a new,
// seekable file); table holds everything but the conditions, which are set
// here. context is the calling thread's own.
recording_result analyse_recording(const batch_plan& plan, const batch_input& input, recording_table& table,
                                   std::FILE* out, worker_context& context);
