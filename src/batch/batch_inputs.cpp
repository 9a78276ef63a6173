#include "batch/batch_inputs.hpp"

#include <algorithm>
#include <utility>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The audio files below folder, hidden names skipped; every folder that
// cannot be listed is a fault of its own (its recordings would be missing
// without a word). Links to folders are not followed, links to files are.
void add_folder(const fs::path& top, gathered_inputs& gathered, std::vector<std::string>& paths,
                const std::function<bool(const std::string&)>& is_audio_name) {
    std::vector<fs::path> folders = {top};
    while (!folders.empty()) {
        const fs::path folder = std::move(folders.back());
        folders.pop_back();
        std::error_code error;
        fs::directory_iterator walk(folder, error);
        for (; !error && walk != fs::directory_iterator(); walk.increment(error)) {
            const fs::directory_entry& entry = *walk;
            const std::string name = entry.path().filename().string();
            if (name.empty() || name[0] == '.') continue;
            std::error_code kind;
            if (entry.is_directory(kind) && !entry.is_symlink(kind)) folders.push_back(entry.path());
            else if (entry.is_regular_file(kind) && is_audio_name(name)) paths.push_back(entry.path().string());
        }
        if (error) gathered.faults.push_back({folder.string(), "cannot list this folder: " + error.message()});
    }
}

void add_argument(const std::string& argument, gathered_inputs& gathered, std::vector<std::string>& paths,
                  const std::function<bool(const std::string&)>& is_audio_name) {
    std::error_code error;
    fs::file_status status = fs::status(argument, error);
    if (error || !fs::exists(status)) {
        gathered.faults.push_back({argument, error ? error.message() : "No such file or directory"});
        return;
    }
    if (!fs::is_directory(status)) {
        paths.push_back(argument);
        return;
    }
    const std::size_t before = paths.size(), faults_before = gathered.faults.size();
    add_folder(argument, gathered, paths, is_audio_name);
    if (paths.size() == before && gathered.faults.size() == faults_before)
        gathered.faults.push_back({argument, "no audio files in this folder"});
}

// A path cannot hold a NUL byte: a line with one is refused whole, never
// cut there (which would name another file).
void add_list(std::istream& list, const std::string& list_name, gathered_inputs& gathered,
              std::vector<std::string>& paths, const std::function<bool(const std::string&)>& is_audio_name) {
    std::string line;
    for (long number = 1; std::getline(list, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line.find('\0') != std::string::npos) {
            gathered.faults.push_back(
                {list_name, "line " + std::to_string(number) + " holds a NUL byte, which no path can hold"});
            continue;
        }
        add_argument(line, gathered, paths, is_audio_name);
    }
}

}  // namespace

std::string mirrored_name(const std::string& path, bool keep_extension) {
    std::string name;
    fs::path p(path);
    for (const fs::path& part : p.relative_path()) {
        std::string piece = part.string();
        if (piece.empty() || piece == ".") continue;
        if (piece == "..") piece = "up";
        if (!name.empty()) name += '/';
        name += piece;
    }
    if (name.empty()) name = "input";
    if (!keep_extension) {
        std::size_t slash = name.rfind('/');
        std::size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot > (slash == std::string::npos ? 0 : slash + 1)) name.erase(dot);
    }
    return name;
}

gathered_inputs gather_inputs(const std::vector<std::string>& arguments, std::istream& standard_input,
                              const std::function<bool(const std::string&)>& is_audio_name) {
    gathered_inputs gathered;
    std::vector<std::string> paths;
    for (const std::string& argument : arguments) {
        if (argument == "-") {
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
    std::vector<std::pair<std::string, std::string>> spelt;
    for (const std::string& path : paths) spelt.emplace_back(fs::path(path).lexically_normal().string(), path);
    std::stable_sort(spelt.begin(), spelt.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    spelt.erase(std::unique(spelt.begin(), spelt.end(),
                            [](const auto& a, const auto& b) { return a.first == b.first; }),
                spelt.end());
    paths.clear();
    for (const auto& [normal, path] : spelt) paths.push_back(path);

    std::map<std::string, int> uses;
    for (const std::string& path : paths) ++uses[mirrored_name(path, false)];
    std::map<std::string, int> taken;
    for (const std::string& path : paths) {
        std::string name = mirrored_name(path, false);
        if (uses[name] > 1) name = mirrored_name(path, true);
        std::string unique = name;
        for (int n = 2; taken.count(unique); ++n) unique = name + "-" + std::to_string(n);
        taken[unique] = 1;
        gathered.inputs.push_back({path, unique});
    }
    return gathered;
}

void take_shard(std::vector<batch_input>& inputs, int k, int n) {
    if (n <= 0) return;
    std::size_t count = inputs.size();
    std::size_t first = count * static_cast<std::size_t>(k - 1) / static_cast<std::size_t>(n);
    std::size_t last = count * static_cast<std::size_t>(k) / static_cast<std::size_t>(n);
    inputs = std::vector<batch_input>(inputs.begin() + static_cast<std::ptrdiff_t>(first),
                                      inputs.begin() + static_cast<std::ptrdiff_t>(last));
}
