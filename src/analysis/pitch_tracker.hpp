// The tracked F0 contour: one best path through the candidates of every
// frame of a recording (pitch_candidates.hpp), by dynamic programming.
//
// A path picks one candidate per frame, voiced or unvoiced. Its cost is the
// sum of
//   - each chosen candidate's local cost: minus its strength, for a voiced
//     one (raised for the noise's share of the frame while the background is
//     aperiodic: noise_per_floor in tracker_parameters) plus
//     lag_cost_per_octave per octave of lag beyond the frame's strongest
//     peak; for the unvoiced one minus (voicing_threshold + the floor
//     term, for a frame little above the noise floor, + the
//     level term, which grows as the frame lies further below the
//     recording's loud level, + over a background that has proved periodic
//     a second floor term with a wider margin: periodic_floor_weight; over
//     one that has proved aperiodic, less a drop that grows with the
//     frame's noise share: noise_threshold_drop);
//     a voiced one far from the speaker's typical F0, learned from the
//     confident voiced frames of the path decided so far, costs more
//     (speaker_weight);
//   - octave_jump_cost per octave of F0 change between neighbouring voiced
//     frames (|log2(f0_now / f0_before)|), plus large_jump_cost for a change
//     of more than a sixth of an octave: an octave jump is the dearest of
//     the steps;
//   - voicing_switch_cost for every change between voiced and unvoiced,
//     plus periodic_switch_cost over a periodic background.
// The tracker keeps, for every candidate of the newest frame, the cheapest
// path that ends in it (Viterbi) and a back pointer per candidate and frame.
// Once decided, the path's voiced stretches may grow by edge_frames frames
// at each end (tracker_parameters says when), which the path's costs
// cannot see: a stretch's edge frame is weak and quiet for the voice it
// holds, and the switch costs as much one frame later. Over noise, each
// voiced frame's F0 is then averaged with its neighbours' on the same
// contour (contour_frames), the frame's own fine error being mostly the
// noise's.
//
// Streaming with bounded memory: every few frames, the paths into every
// candidate of the newest frame are followed back; the frames where they
// all pass through one candidate are decided, since that part of the best
// whole-recording path can no longer change. So the path is exactly the
// whole-recording one (for the costs of each frame as it entered: the
// speaker's F0 is the one learned up to then), frame for frame, with a delay of a few frames
// (the paths meet at every unvoiced gap and mostly within a few frames
// inside voiced stretches) beyond the level_lookahead_frames a frame waits
// before it enters the path. The history of undecided frames is a ring of
// tracker_history_capacity frames (41 s at 10 ms), fixed in size. Only if
// the surviving paths still differ after that many frames is the older half
// decided from the cheapest path of the moment, and paths that disagree
// with it are dropped: the one case where the result may differ from the
// whole-recording one; forced_decisions counts it (none on the measuring
// set). Memory is the record alone, 512 kB, whatever the recording's
// length: a 10-hour recording needs no more, nor does any other.
//
// The stages of a step, each in a file of its own, are named in
// tracker_stages.hpp; the parameters are in tracker_parameters.hpp.
#pragma once

#include "analysis/tracker_record.hpp"

void start_pitch_tracker(pitch_tracker& tracker, const tracker_parameters& parameters);

// Adds the next frame (it enters the path once the frames held back after
// it have come, or at the finish). Decided frames wait in the history until taken; take
// them after every push: a push into a full history drops the oldest
// decided frame that nobody took.
void push_frame_candidates(pitch_tracker& tracker, const frame_candidates& candidates);

// Where the next frame's candidates may be filled in place (extract_candidates
// straight into the tracker), to be pushed from there: push_frame_candidates
// then copies nothing. Valid until that push.
frame_candidates& next_frame_candidates(pitch_tracker& tracker);

// The last frame has been pushed: decides every remaining frame.
void finish_pitch_tracker(pitch_tracker& tracker);

// Takes the oldest decided frame not yet taken; false when there is none.
// A frame is taken once the edge_frames frames after it are decided too
// (all of them at the finish), since the start of a voiced stretch may
// extend back into it, and the contour_frames after it, which its F0 is
// averaged with.
bool take_tracked_frame(pitch_tracker& tracker, tracked_frame& out);
