// The inputs of a batch: files, folders searched recursively, @LIST files and
// "-" (paths on standard input), gathered into one sorted list.
//
// A file named directly is taken whatever its name; a folder contributes the
// files below it whose names the audio predicate accepts (names starting with
// "." are skipped: hidden files and the "._" companions some systems leave).
// Each input also gets the name of its own table: its path with the extension
// dropped, made relative ("/" at the front, "." and ".." parts removed, ".."
// written as "up"), so a folder of tables mirrors the inputs' folders. Inputs
// whose names would still collide (a.wav and a.flac) keep their extension,
// and a number is added if even that collides.
#pragma once

#include <functional>
#include <istream>
#include <string>
#include <vector>

struct batch_input {
    std::string path;        // as it is opened (and named in messages)
    std::string table_name;  // relative, without the table's extension
};

struct input_fault {
    std::string path;
    std::string why;
};

struct gathered_inputs {
    std::vector<batch_input> inputs;  // sorted by normal path, each file once
    std::vector<input_fault> faults;  // arguments that gave no input
};

// arguments as typed; standard_input serves "-"; is_audio_name judges the
// file names found in folders.
gathered_inputs gather_inputs(const std::vector<std::string>& arguments, std::istream& standard_input,
                              const std::function<bool(const std::string&)>& is_audio_name);

// Keeps the K-th (from 1) of N consecutive, nearly equal parts of the list.
void take_shard(std::vector<batch_input>& inputs, int k, int n);

// The relative table name of a path (without the collision rule).
std::string mirrored_name(const std::string& path, bool keep_extension);
