/*
 * Expands the arguments (files, folders, lists of paths, standard input) into a sorted list of
 * inputs without repeats, each paired with a table name. The paths found are collected first, and
 * an argument that cannot be used becomes a fault while the others go on. The collection is then
 * normalised, sorted and thinned, and name_tables gives the names or a refusal. A separate step
 * cuts a finished list into shards.
 */
#include "batch/batch_inputs.hpp"

#include <algorithm>
#include <utility>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

#include "recording/table_paths.hpp"

namespace fs = std::filesystem;

namespace {

// A path found, and the folder argument it was found under ("" when named).
struct found_path {
    std::string path, folder;
};

// The audio files below the folder argument top, hidden names skipped; every
// folder that cannot be listed is a fault of its own (its recordings would be
// missing without a word). Links to folders are not followed, links to files
// are.
void add_folder(const std::string& top, gathered_inputs& gathered, std::vector<found_path>& paths,
                const std::function<bool(const std::string&)>& is_audio_name) {
    // A stack of folders still to list, in place of recursion; gather_inputs sorts what is found.
    std::vector<fs::path> folders = {top};
    while (!folders.empty()) {
        const fs::path folder = std::move(folders.back());
        folders.pop_back();
        std::error_code error;
        fs::directory_iterator walk(folder, error);
        // An error while stepping ends this folder's walk; recordings found before it stay, and
        // the fault below tells of the break.
        for (; !error && walk != fs::directory_iterator(); walk.increment(error)) {
            const fs::directory_entry& entry = *walk;
            const std::string name = entry.path().filename().string();
            if (name.empty() || name[0] == '.') continue;
            // Kept apart from error, so an entry whose kind cannot be read is passed over without
            // ending the walk.
            std::error_code kind;
            // is_directory follows links, so a linked folder needs the second test to be kept out.
            if (entry.is_directory(kind) && !entry.is_symlink(kind)) folders.push_back(entry.path());
            else if (entry.is_regular_file(kind) && is_audio_name(name)) paths.push_back({entry.path().string(), top});
        }
        if (error) gathered.faults.push_back({folder.string(), "cannot list this folder: " + error.message()});
    }
}

void add_argument(const std::string& argument, gathered_inputs& gathered, std::vector<found_path>& paths,
                  const std::function<bool(const std::string&)>& is_audio_name) {
    std::error_code error;
    fs::file_status status = fs::status(argument, error);
    if (error || !fs::exists(status)) {
        gathered.faults.push_back({argument, error ? error.message() : "No such file or directory"});
        return;
    }
    // A file named outright is taken whatever its name; is_audio_name filters just what folders
    // hold.
    if (!fs::is_directory(status)) {
        paths.push_back({argument, ""});
        return;
    }
    // Counted beforehand so that an empty result is reported once: a folder that already gave a
    // listing fault gets no second one.
    const std::size_t before = paths.size(), faults_before = gathered.faults.size();
    add_folder(argument, gathered, paths, is_audio_name);
    if (paths.size() == before && gathered.faults.size() == faults_before)
        gathered.faults.push_back({argument, "no audio files in this folder"});
}

// A path cannot hold a NUL byte: a line with one is refused whole, never
// cut there (which would name another file).
void add_list(std::istream& list, const std::string& list_name, gathered_inputs& gathered,
              std::vector<found_path>& paths, const std::function<bool(const std::string&)>& is_audio_name) {
    std::string line;
    for (long number = 1; std::getline(list, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Blank lines are skipped but still counted, so the number in a fault matches the list.
        if (line.empty()) continue;
        if (line.find('\0') != std::string::npos) {
            gathered.faults.push_back(
                {list_name, "line " + std::to_string(number) + " holds a NUL byte, which no path can hold"});
            continue;
        }
        // A list line is a plain path here: a leading @ has no special meaning.
        add_argument(line, gathered, paths, is_audio_name);
    }
}

// Standard input's table in a folder of tables: its name's last part
// without the extension, or "stdin".
std::string standard_input_table(const std::string& name) {
    std::string part = name == standard_input_path ? "" : fs::path(name).filename().string();
    if (part == "." || part == "..") part.clear();
    // The last dot cuts the extension: talk.v2.wav gives talk.v2, while .wav stays whole because
    // its dot comes first.
    const std::size_t dot = part.rfind('.');
    if (dot != std::string::npos && dot > 0) part.erase(dot);
    return part.empty() ? "stdin" : part;
}

}  // namespace

gathered_inputs gather_inputs(const std::vector<std::string>& arguments, std::istream& standard_input,
                              const std::function<bool(const std::string&)>& is_audio_name,
                              const input_naming& naming) {
    gathered_inputs gathered;
    std::vector<found_path> paths;
    for (const std::string& argument : arguments) {
        if (argument == standard_input_path) {
            paths.push_back({argument, ""});
        } else if (argument == "@-") {
            add_list(standard_input, "-", gathered, paths, is_audio_name);
        } else if (argument.size() > 1 && argument[0] == '@') {
            std::string list_path = argument.substr(1);
            std::ifstream list(list_path);
            if (!list) {
                gathered.faults.push_back({list_path, "cannot read the list"});
                continue;
            }
            add_list(list, list_path, gathered, paths, is_audio_name);
        } else {
            add_argument(argument, gathered, paths, is_audio_name);
        }
    }
    // Sorted and each file once by the normal form of its path, named in
    // messages and tables as first spelt.
    std::vector<std::pair<std::string, found_path>> spelt;
    // The normal form is lexical: ./a.wav and a.wav become one, but a link and its target stay
    // two.
    for (const found_path& path : paths) spelt.emplace_back(fs::path(path.path).lexically_normal().string(), path);
    // Stability keeps equal paths in the order given, and unique keeps the first of each run,
    // hence the first spelling.
    std::stable_sort(spelt.begin(), spelt.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    spelt.erase(std::unique(spelt.begin(), spelt.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                spelt.end());
    std::vector<table_path_input> named;
    for (const auto& [normal, found] : spelt) {
        const bool standard = found.path == standard_input_path;
        named.push_back({found.path, found.folder, standard ? standard_input_table(naming.standard_input_name) : ""});
    }
    std::error_code error;
    const table_paths tables = name_tables(named, naming.relative_to, fs::current_path(error).string());
    gathered.refusal = tables.fault;
    for (std::size_t i = 0; i < tables.names.size(); ++i) {
        const std::string& path = spelt[i].second.path;
        gathered.inputs.push_back({path, tables.names[i]});
    }
    return gathered;
}

// Keeps shard k of n, with k counted from 1 to n; an n of 0 or less keeps everything. Ten inputs
// in three shards give [0, 3), [3, 6) and [6, 10): one shard ends where the next begins, so each
// input falls in exactly one. With fewer inputs than shards some come out empty.
void take_shard(std::vector<batch_input>& inputs, int k, int n) {
    if (n <= 0) return;
    std::size_t count = inputs.size();
    std::size_t first = count * static_cast<std::size_t>(k - 1) / static_cast<std::size_t>(n);
    std::size_t last = count * static_cast<std::size_t>(k) / static_cast<std::size_t>(n);
    inputs = std::vector<batch_input>(inputs.begin() + static_cast<std::ptrdiff_t>(first),
                                      inputs.begin() + static_cast<std::ptrdiff_t>(last));
}
