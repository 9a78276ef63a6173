// The per-recording analysis behind one interface: a method turns stretches
// of a recording's samples into rows, one per reported frame.
//
// Framing (shared by the methods): file frame r (from 0) holds samples
// r * frame_length .. (r + 1) * frame_length - 1; reported frame i (from 0)
// is analysed once file frame i + lead_frames has been pushed, with
// lead_frames = (window_length / frame_length) / 2, so its analysis window is
// the window_length samples that end with that frame. A stretch of reported
// frames [first, first + count) comes with the samples of the file frames
// from first_file_frame = first + lead_frames - context_frames on (0 at the
// recording's start): the context frames are pushed before the stretch's
// first reported frame, so its window is the one a serial run sees, and the
// stretch's rows equal a serial run's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/tracker_parameters.hpp"
#include "analysis/speech_input.hpp"
#include "condition/analysis_condition.hpp"
#include "recording/recording_settings.hpp"

struct frame_row {
    std::int64_t frame = 0;    // from 1
    std::int32_t level = 0;    // Ampl
    std::int16_t Pitch = 0;    // as the classic listing shows it: 0 quiet, min_pitch unvoiced
    bool voiced = false;
    float f0 = 0.0f;           // Hz when voiced: the classic Pitch, or the tracked contour's F0
    float c_max = 0.0f;
    float k1 = 0.0f;
};

struct stretch {
    std::int64_t first_frame = 0;       // reported, from 0
    std::int64_t frame_count = 0;
    std::int64_t first_file_frame = 0;  // the file frame samples[0] starts
    const std::int16_t* samples = nullptr;
    std::int64_t sample_count = 0;      // samples held; the file frames beyond read as zeros
    bool last = false;                  // the recording's last stretch
};

// File frame file_frame of the stretch (zeros past its samples; a short
// last frame ends the data) pushed into reader, as the classic run reads it.
void push_stretch_frame(speech_reader& reader, const stretch& part, std::int64_t file_frame);

// The file frames before a reported frame's newest that its window
// overlaps, ceil(window / frame) - 1: the context a stretch is primed with.
int window_context_frames(const analysis_condition_record& condition);

// What a method may be told beyond the conditions.
struct method_settings {
    tracker_parameters tracking;  // the tracked method's path costs and threshold
};
inline method_settings method_settings_of(const recording_settings& settings) { return {settings.tracking}; }

// What a method keeps from one stretch to the next in the thread that owns
// it: the classic estimator's tables, built once for a thread's conditions
// (they cost a window's autocorrelation) rather than once a stretch, the
// tracked method's per-frame stages, and the record a serial tracked
// analyser runs a recording in (its tracker's history is large), lent to
// one analyser at a time and taken back when it is destroyed, so that a
// thread's recordings one after another allocate it once. One per thread;
// an analyser is made, used and destroyed with the context it was made
// with, in the thread that owns that context, and the context outlives it.
struct classic_worker_state;
struct method_state {
    virtual ~method_state() = default;
};
struct method_context {
    method_context();
    ~method_context();
    method_context(const method_context&) = delete;
    method_context& operator=(const method_context&) = delete;
    std::unique_ptr<classic_worker_state> classic;
    std::unique_ptr<method_state> tracked;
    std::unique_ptr<method_state> tracked_serial;  // null while lent to an analyser
};

// What the per-frame stage of a staged method leaves of one stretch for
// its in-order stage.
class stretch_observations {
public:
    virtual ~stretch_observations() = default;
};

// The in-order stage of a staged method: one per recording, in one thread
// at a time.
class frame_sequencer {
public:
    virtual ~frame_sequencer() = default;
    // The observations of the recording's stretches, in order: appends the
    // rows decided so far (the rest with the last stretch). Returns "" or
    // why the analysis failed.
    virtual std::string sequence(const stretch_observations& observed, bool last, std::vector<frame_row>& rows) = 0;
};

// One per stretch or per recording, in one thread at a time.
class frame_analyser {
public:
    virtual ~frame_analyser() = default;
    // Appends the stretch's rows; returns "" or why the analysis failed.
    virtual std::string analyse(const stretch& part, std::vector<frame_row>& rows) = 0;
};

class frame_method {
public:
    virtual ~frame_method() = default;
    // File frames of samples a stretch needs before its first pushed frame.
    virtual int context_frames(const analysis_condition_record& condition) const = 0;
    // Whether stretches of one recording may be analysed side by side (else
    // they go in order through one analyser).
    virtual bool independent_stretches() const = 0;
    virtual std::unique_ptr<frame_analyser> make_analyser(const analysis_condition_record& condition,
                                                          const method_settings& settings,
                                                          method_context& context) const = 0;

    // A staged method's stretches may also go in two stages: the per-frame
    // work of each (observe_stretch) side by side in any threads, each
    // stretch primed from its context frames so that it observes what a run
    // through one analyser would, then the observations in order through
    // one sequencer a recording, which gives the rows an analyser would. A
    // staged stretch's first_file_frame is priming_frames earlier than an
    // analyser's.
    virtual bool staged() const { return false; }
    // The file frames before its context a staged stretch is given, for its
    // priming.
    virtual int priming_frames(const analysis_condition_record&) const { return 0; }
    virtual std::unique_ptr<frame_sequencer> make_sequencer(const analysis_condition_record&,
                                                            const method_settings&) const {
        return nullptr;
    }
    // The same, its large record lent by context as a serial analyser's is
    // (made, used and destroyed in the thread that owns context).
    virtual std::unique_ptr<frame_sequencer> make_sequencer(const analysis_condition_record& condition,
                                                            const method_settings& settings,
                                                            method_context&) const {
        return make_sequencer(condition, settings);
    }
    // The per-frame stage of one stretch, in the thread that owns context,
    // into out (made here, or reused). Returns "" or why the analysis
    // failed.
    virtual std::string observe_stretch(const analysis_condition_record&, const method_settings&, method_context&,
                                        const stretch&, std::unique_ptr<stretch_observations>&) const {
        return "the method is not staged";
    }
    // A staged stretch's observations appended to bytes, for a sequencer
    // in another process of the same build. The observations of
    // consecutive stretches so appended are read back in runs of at most a
    // stretch's frames, from byte at on (moved past them), into out (made
    // here, or reused); a sequencer given the runs in order decides what it
    // decides given the stretches. Returns "" or why the bytes cannot be
    // read.
    virtual void save_observations(const stretch_observations&, std::string&) const {}
    virtual std::string load_observations(std::string_view, std::size_t&,
                                          std::unique_ptr<stretch_observations>&) const {
        return "the method is not staged";
    }
};

// The method of that name ("tracked", "classic"), or null.
const frame_method* find_frame_method(const std::string& name);
const frame_method* classic_frame_method();
const frame_method* tracked_frame_method();
