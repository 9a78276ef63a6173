// The contour's final touches, once the path is decided: the ends of its
// voiced stretches grown by up to edge_frames frames, and over noise each
// voiced frame's F0 averaged with its neighbours' on the same contour
// (tracker_parameters says when); then the frames are taken out in order.
#include "analysis/pitch_tracker.hpp"

#include <cmath>
#include <cstdint>

#include "analysis/tracker_stages.hpp"

namespace {

constexpr float edge_semitone = 1.0f / 12.0f;   // octaves
// 2^(d / 6) for d = 1..tracker_max_contour_frames: a sixth of an octave per
// frame apart.
constexpr float contour_ratio[tracker_max_contour_frames] = {1.12246205f, 1.25992105f, 1.41421356f, 1.58740105f};

// The strongest voiced state of entry within a semitone of f0 and at least
// edge_strength strong, for a frame at most edge_level_db quieter than its
// neighbour at level_db; 0 when none is.
int edge_state(const pitch_tracker& tracker, const tracker_history_frame& entry, float f0, float level_db) {
    int best = 0;
    if (entry.level_db < level_db - tracker.parameters.edge_level_db) return 0;
    for (int s = 1; s < entry.state_count; ++s) {
        if (entry.strength[s] < tracker.parameters.edge_strength) continue;
        if (!(std::fabs(std::log2(entry.f0[s] / f0)) <= edge_semitone)) continue;
        if (best == 0 || entry.strength[s] > entry.strength[best]) best = s;
    }
    return best;
}

// The F0 that the frame after unvoiced frame `frame` starts a voiced
// stretch with, up to `depth` frames extended back from the path, or 0.
float onset_f0(pitch_tracker& tracker, std::int64_t frame, int depth, float& level_db) {
    const std::int64_t next = frame + 1;
    if (next >= tracker.decided) return 0.0f;
    const tracker_history_frame& entry = frame_at(tracker, next);
    level_db = entry.level_db;
    if (entry.chosen != 0) return entry.f0[entry.chosen];
    if (depth <= 1) return 0.0f;
    float after_db = 0.0f;
    const float f0 = onset_f0(tracker, next, depth - 1, after_db);
    if (f0 == 0.0f) return 0.0f;
    const int s = edge_state(tracker, entry, f0, after_db);
    return s ? entry.f0[s] : 0.0f;
}

// The F0 of voiced frame `frame` (F0 f0) averaged with the voiced frames
// of the path either side on its contour (contour_frames in
// tracker_parameters). Within a sixth of an octave per frame apart, the
// mean of the F0s is their mean in log2 to a fraction of a cent, and needs
// no logarithm.
float contour_f0(pitch_tracker& tracker, std::int64_t frame, const tracker_history_frame& entry, float f0) {
    const tracker_parameters& parameters = tracker.parameters;
    float weight = entry.noise_share / parameters.contour_share;
    weight = weight < 1.0f ? weight : 1.0f;
    float sum = 0.0f, weights = 1.0f;   // of the neighbours' F0s less the frame's own
    // Frames still in the history: those not yet overwritten, up to the
    // last decided.
    const std::int64_t oldest = tracker.pushed - tracker_history_capacity;
    for (int side = -1; side <= 1; side += 2) {
        for (int d = 1; d <= parameters.contour_frames; ++d) {
            const std::int64_t n = frame + side * d;
            if (n < 0 || n < oldest || n >= tracker.decided) break;
            const tracker_history_frame& neighbour = frame_at(tracker, n);
            if (neighbour.chosen == 0) break;
            const float at = neighbour.f0[neighbour.chosen];
            const float apart = contour_ratio[d - 1];   // 2^(d / 6)
            if (!(at <= f0 * apart && f0 <= at * apart)) break;
            sum += weight * (at - f0);
            weights += weight;
        }
    }
    return f0 + sum / weights;
}

}  // namespace

bool take_tracked_frame(pitch_tracker& tracker, tracked_frame& out) {
    if (tracker.taken >= tracker.decided) return false;
    const int edge_frames = tracker.parameters.edge_frames;
    const int contour_frames = tracker.parameters.contour_frames;
    const int ahead = edge_frames > contour_frames ? edge_frames : contour_frames;
    if (!tracker.finished && tracker.decided - tracker.taken <= ahead) return false;
    const tracker_history_frame& entry = frame_at(tracker, tracker.taken);
    int state = entry.chosen;
    int extension = 0;
    if (state == 0 && edge_frames > 0) {
        // The end of the stretch before, then the start of the one after.
        if (tracker.taken_f0 > 0.0f && tracker.taken_extension < edge_frames) {
            state = edge_state(tracker, entry, tracker.taken_f0, tracker.taken_level_db);
            if (state) extension = tracker.taken_extension + 1;
        }
        if (state == 0) {
            float after_db = 0.0f;
            const float f0 = onset_f0(tracker, tracker.taken, edge_frames, after_db);
            if (f0 > 0.0f) state = edge_state(tracker, entry, f0, after_db);
            if (state) extension = edge_frames;   // no further extension forwards
        }
    }
    out.frame_index = tracker.taken;
    out.voiced = state != 0;
    out.f0 = entry.f0[state];
    if (state != 0 && contour_frames > 0 && entry.noise_share > 0.0f)
        out.f0 = contour_f0(tracker, tracker.taken, entry, out.f0);
    out.strength = entry.strength[state];
    tracker.taken_f0 = entry.f0[state];   // the next frame's edge test goes by the path's F0
    tracker.taken_level_db = entry.level_db;
    tracker.taken_extension = extension;
    ++tracker.taken;
    return true;
}
