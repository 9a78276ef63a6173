// The tracked method over stretches gives the rows of the whole recording,
// whether the stretches go in order through one analyser or are observed
// apart and sequenced.
#include "recording/frame_method.hpp"

#include <gtest/gtest.h>

#include "batch/batch_fixture.hpp"
#include "recording/audio_files.hpp"
#include "recording/recording_settings.hpp"
#include "recording/signal_analysis.hpp"
#include "recording/stretch_plan.hpp"
#include "recording/table_writer.hpp"
#include "support/speech_generator.hpp"

namespace {

std::string csv_of(const analysis_condition_record& condition, const std::vector<frame_row>& rows) {
    recording_table table;
    table.condition = condition;
    std::int64_t voiced = 0;
    std::string text;
    format_rows(table, rows, voiced, text);
    return text;
}

// Speech over a background of noise whose level changes every few
// seconds, so that the noise floor each frame reads depends on the blocks
// before it; and a silent frame now and then, newest in the window of the
// first frame of a noise floor's block (10 ms frames, lead 2), which only
// its centre level, read from the frames before it, lets through the gate.
std::vector<std::int16_t> speech_in_changing_noise(int rate) {
    std::vector<std::int16_t> samples;
    for (std::uint32_t part = 0; part < 5; ++part) {
        const std::vector<std::int16_t> piece = utterance(rate, 2.2 + 0.3 * part, 3 + part);
        samples.insert(samples.end(), piece.begin(), piece.end());
    }
    for (std::size_t start = 0, n = 0; start < samples.size(); start += static_cast<std::size_t>(rate) * 3 / 2, ++n) {
        const std::size_t count = std::min(samples.size() - start, static_cast<std::size_t>(rate) * 3 / 2);
        const std::vector<std::int16_t> noise = speech_generator::white_noise(
            static_cast<int>(count), 250.0 + 150.0 * (n % 4), 11 + static_cast<std::uint32_t>(n));
        for (std::size_t k = 0; k < count; ++k)
            samples[start + k] = static_cast<std::int16_t>(std::clamp(samples[start + k] + noise[k], -32768, 32767));
    }
    const std::size_t frame = static_cast<std::size_t>(rate) / 100;
    for (std::size_t block = 0; (block * 20 + 3) * frame <= samples.size(); block += 3)
        std::fill_n(samples.begin() + static_cast<std::ptrdiff_t>((block * 20 + 2) * frame), frame, std::int16_t{0});
    return samples;
}

// Stretches of any length, starting anywhere (inside the noise floor's
// first blocks, off a block's start, a frame long), observed each in a
// thread's context of its own and sequenced in order, give every byte of
// the recording analysed whole: sequenced as they are observed (one
// observations record reused), or saved as bytes one after another and
// read back in runs by a sequencer whose tracker a context lends.
TEST(TrackedMethod, StagedStretchesPrimedFromTheFramesBeforeGiveTheWholeRecordingsRows) {
    const int rate = 16000;
    const std::vector<std::int16_t> samples = speech_in_changing_noise(rate);
    const auto sample_count = static_cast<std::int64_t>(samples.size());
    recording_settings options;
    analysis_condition_record condition;
    ASSERT_EQ(signal_conditions(options, rate, samples.data(), sample_count, condition), "");
    const method_settings settings = method_settings_of(options);
    const frame_method& method = *tracked_frame_method();
    ASSERT_TRUE(method.staged());
    std::vector<frame_row> whole;
    ASSERT_EQ(analyse_signal(method, condition, settings, samples.data(), sample_count, whole), "");
    const std::int64_t total = reported_frame_count(condition, sample_count);
    const stretch_layout layout =
        stretch_layout_of(condition, method.context_frames(condition) + method.priming_frames(condition));

    for (const std::vector<std::int64_t>& lengths : std::vector<std::vector<std::int64_t>>{
             {7, 1, 173, 20, 400}, {180, 181, 1}, {2000}, {333}, {total}, {1}}) {
        method_context contexts[2];
        std::unique_ptr<frame_sequencer> sequencer = method.make_sequencer(condition, settings);
        std::vector<frame_row> rows;
        std::string saved;
        std::unique_ptr<stretch_observations> observed;
        std::int64_t first = 0;
        for (std::size_t n = 0; first < total; ++n) {
            stretch part;
            part.first_frame = first;
            part.frame_count = std::min(lengths[n % lengths.size()], total - first);
            part.first_file_frame = std::max<std::int64_t>(0, first + layout.lead - layout.context);
            part.samples = samples.data() + part.first_file_frame * condition.frame_length;
            part.sample_count =
                std::max<std::int64_t>(0, sample_count - part.first_file_frame * condition.frame_length);
            part.last = first + part.frame_count == total;
            ASSERT_EQ(method.observe_stretch(condition, settings, contexts[n % 2], part, observed), "");
            ASSERT_EQ(sequencer->sequence(*observed, part.last, rows), "");
            method.save_observations(*observed, saved);
            first += part.frame_count;
        }
        ASSERT_EQ(rows.size(), whole.size()) << lengths[0];
        EXPECT_TRUE(csv_of(condition, rows) == csv_of(condition, whole)) << "stretches of " << lengths[0] << " frames";

        method_context lender;
        std::vector<frame_row> loaded_rows;
        {
            std::unique_ptr<frame_sequencer> lent = method.make_sequencer(condition, settings, lender);
            std::unique_ptr<stretch_observations> run;
            for (std::size_t at = 0; at < saved.size();) {
                ASSERT_EQ(method.load_observations(saved, at, run), "");
                ASSERT_EQ(lent->sequence(*run, at == saved.size(), loaded_rows), "");
            }
        }
        EXPECT_TRUE(lender.tracked_serial) << "the lent tracker is given back";
        EXPECT_TRUE(csv_of(condition, loaded_rows) == csv_of(condition, whole)) << "read back, " << lengths[0];
        const std::string_view cut = std::string_view(saved).substr(0, saved.size() - 3);
        std::string fault;
        std::unique_ptr<stretch_observations> run;
        for (std::size_t at = 0; fault.empty() && at < cut.size();) fault = method.load_observations(cut, at, run);
        EXPECT_EQ(fault, "the observations are cut short");
    }
}

// The tracked method over a recording of several stretches (about 20 s
// each) gives the rows of the whole recording analysed as one stretch: the
// path is decided across the stretches' joins as if there were none.
TEST(TrackedMethod, StretchesGiveTheRowsOfOneWholeRecording) {
    scratch_dir dir;
    std::vector<std::int16_t> samples;
    for (std::uint32_t part = 0; part < 9; ++part) {
        const std::vector<std::int16_t> piece = utterance(16000, 6.0, 1 + part);
        samples.insert(samples.end(), piece.begin(), piece.end());
    }
    audio_files::write_shorts(dir / "long.wav", audio_files::wav16, 16000, 1, samples);
    process_result batch = run_batch_tool({"-m", "tracked", "-j", "4", "-q", "-o", "out/", "long.wav"},
                                          in_dir(dir.path()));
    ASSERT_EQ(batch.status, 0) << batch.err;

    recording_settings options;
    analysis_condition_record condition;
    ASSERT_EQ(signal_conditions(options, 16000, samples.data(), static_cast<std::int64_t>(samples.size()), condition),
              "");
    std::vector<frame_row> rows;
    ASSERT_EQ(analyse_signal(*tracked_frame_method(), condition, method_settings_of(options), samples.data(),
                             static_cast<std::int64_t>(samples.size()), rows),
              "");
    ASSERT_EQ(static_cast<std::int64_t>(rows.size()),
              reported_frame_count(condition, static_cast<std::int64_t>(samples.size())));
    recording_table table;
    table.condition = condition;
    std::int64_t voiced = 0;
    std::string text = table_header(table_format::csv, false);
    format_rows(table, rows, voiced, text);
    EXPECT_EQ(dir.read("out/long.csv"), text);
    EXPECT_GT(voiced, static_cast<std::int64_t>(rows.size()) / 3);
}

// A thread's context lends its tracked record to one analyser at a time:
// recordings of other conditions one after another through one context,
// and an analyser made while another holds the record, each give the rows
// of an analysis with a context of its own.
TEST(TrackedMethod, AnalysersOfOneContextGiveTheRowsOfFreshOnes) {
    const int rate = 16000;
    const std::vector<std::int16_t> noisy = speech_in_changing_noise(rate);
    const std::vector<std::int16_t> plain = utterance(rate, 3.0, 21);
    recording_settings coarse;
    recording_settings fine;
    fine.frame_ms = 5;
    fine.min_pitch = 100;
    const frame_method& method = *tracked_frame_method();
    struct recording {
        const std::vector<std::int16_t>* samples;
        const recording_settings* options;
        analysis_condition_record condition;
        std::string fresh;  // the rows' CSV with a context of its own
    };
    std::vector<recording> recordings{{&noisy, &coarse, {}, {}}, {&plain, &fine, {}, {}}, {&noisy, &fine, {}, {}},
                                      {&plain, &coarse, {}, {}}};
    for (recording& r : recordings) {
        const auto count = static_cast<std::int64_t>(r.samples->size());
        ASSERT_EQ(signal_conditions(*r.options, rate, r.samples->data(), count, r.condition), "");
        std::vector<frame_row> rows;
        ASSERT_EQ(analyse_signal(method, r.condition, method_settings_of(*r.options), r.samples->data(), count, rows),
                  "");
        r.fresh = csv_of(r.condition, rows);
    }
    auto whole_stretch = [&](const recording& r) {
        stretch part;
        part.frame_count = reported_frame_count(r.condition, static_cast<std::int64_t>(r.samples->size()));
        part.samples = r.samples->data();
        part.sample_count = static_cast<std::int64_t>(r.samples->size());
        part.last = true;
        return part;
    };
    method_context context;
    for (int turn = 0; turn < 2; ++turn)
        for (const recording& r : recordings) {
            std::vector<frame_row> rows;
            auto analyser = method.make_analyser(r.condition, method_settings_of(*r.options), context);
            ASSERT_EQ(analyser->analyse(whole_stretch(r), rows), "");
            EXPECT_TRUE(csv_of(r.condition, rows) == r.fresh) << "turn " << turn;
        }
    auto holding = method.make_analyser(recordings[0].condition, method_settings_of(coarse), context);
    auto beside = method.make_analyser(recordings[1].condition, method_settings_of(fine), context);
    std::vector<frame_row> held_rows, beside_rows;
    ASSERT_EQ(beside->analyse(whole_stretch(recordings[1]), beside_rows), "");
    ASSERT_EQ(holding->analyse(whole_stretch(recordings[0]), held_rows), "");
    EXPECT_TRUE(csv_of(recordings[1].condition, beside_rows) == recordings[1].fresh);
    EXPECT_TRUE(csv_of(recordings[0].condition, held_rows) == recordings[0].fresh);
}

}  // namespace
