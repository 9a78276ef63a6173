// What a batch shows of its recordings beside the tables: the summary file
// (--summary), the overview pictures (--plot) and the report (--report).
//
// Each recording thread adds its recording once analysed (its summary kept,
// its pictures drawn there, reading the recording again at its analysis
// rate); the summary file and the report are written at the end, in input
// order, from the recordings that were analysed.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/cancellation.hpp"
#include "batch/batch_inputs.hpp"
#include "batch/batch_options.hpp"
#include "batch/pooled_recording.hpp"
#include "recording/recording_summary.hpp"
#include "report/corpus_report.hpp"

class batch_views {
public:
    // Where an input's file goes in a folder, without its extension: the
    // rule of the tables' folder, so pictures mirror the inputs as tables do.
    using path_rule = std::function<std::string(const std::string& folder, const batch_input& input)>;

    void start(const batch_options& options, const std::vector<batch_input>& inputs,
               const cancellation_token* cancel, path_rule place);
    // The summary, pictures and report entry of input index (from one
    // thread for each index), read from input.path (the input's open file,
    // or a copy of what can be read only once) and named name; in_place: the
    // input's own path where it can be linked from the report ("" for a
    // copy). "" or why its pictures could not be written.
    std::string add_recording(std::size_t index, const batch_input& input, const std::string& name,
                              const std::string& in_place, const recording_result& result);
    // Writes the summary file and the report; the faults of each.
    std::vector<input_fault> finish();

private:
    std::string picture(const std::string& path, const batch_input& input, const std::string& name,
                        const recording_result& result, const plot_settings& settings) const;
    std::string report_audio(const batch_input& input, const std::string& in_place, const recording_result& result,
                             std::string& audio) const;

    const batch_options* options_ = nullptr;
    const cancellation_token* cancel_ = nullptr;
    path_rule place_;
    std::vector<std::optional<recording_summary>> summaries_;
    std::vector<std::optional<report_entry>> entries_;
};
