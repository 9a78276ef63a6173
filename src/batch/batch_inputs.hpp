// The inputs of a batch: files, folders searched recursively, @LIST files,
// "@-" (paths on standard input) and "-" (audio on standard input), gathered
// into one sorted list.
//
// A file named directly is taken whatever its name; a folder contributes the
// files below it whose names the audio predicate accepts (names starting with
// "." are skipped: hidden files and the "._" companions some systems leave).
// Each input also gets the name of its own table, by the rule of
// recording/table_paths.hpp over the whole list (so every shard agrees).
#pragma once

#include <functional>
#include <istream>
#include <string>
#include <vector>

// The path of standard input's audio in the list.
inline constexpr char standard_input_path[] = "-";

struct batch_input {
    std::string path;        // as it is opened (and named in messages); "-": standard input
    std::string table_name;  // relative, without the table's extension
};

// How standard input's recording and the tables are named.
struct input_naming {
    std::string standard_input_name = "-";  // its file column (--name)
    std::string relative_to;                // --relative-to: "" or the folder the tables mirror below
};

struct input_fault {
    std::string path;
    std::string why;
};

struct gathered_inputs {
    std::vector<batch_input> inputs;  // sorted by normal path, each file once
    std::vector<input_fault> faults;  // arguments that gave no input
    std::string refusal;              // "" or why the inputs' tables cannot be named
};

// arguments as typed; standard_input serves "@-"; is_audio_name judges the
// file names found in folders.
gathered_inputs gather_inputs(const std::vector<std::string>& arguments, std::istream& standard_input,
                              const std::function<bool(const std::string&)>& is_audio_name,
                              const input_naming& naming = {});

// Keeps the K-th (from 1) of N consecutive, nearly equal parts of the list.
void take_shard(std::vector<batch_input>& inputs, int k, int n);
