/*
 * Turns the paths of a batch's recordings into distinct relative table names, by text alone.
 * name_tables first gets every name with its extension from names_with_extensions, which makes
 * paths absolute and normal and takes the part below a base, a folder argument or the common
 * folder. Only with the full list at hand can it tell which extensions may be dropped and which
 * names still collide. The first fault ends the work and leaves no names.
 */
#include "recording/table_paths.hpp"

#include <cstddef>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

// The path made absolute against the working folder and normal, without a
// trailing separator.
fs::path absolute_normal(const std::string& path, const std::string& working_folder) {
    fs::path p(path);
    if (p.is_relative()) p = fs::path(working_folder) / p;
    p = p.lexically_normal();
    // Normalising keeps a trailing separator as an empty last component: "/data/corpus/" becomes
    // "/data/corpus" here, while the root stays as it is.
    if (!p.has_filename() && p != p.root_path()) p = p.parent_path();
    return p;
}

// Whether a folder argument's tables take its own name: not when it is
// written as "." or ".." (its contents, as cp -r copies them) or is the root.
bool named_folder(const std::string& written) {
    std::string path = written;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::string last = fs::path(path).filename().string();
    return !(last.empty() || last == "." || last == ".." || path == "/");
}

// The part of path below folder, or "" when path is not below it.
fs::path below(const fs::path& path, const fs::path& folder) {
    fs::path relative = path.lexically_relative(folder);
    // A path equal to the folder gives ".", and one outside starts with "..", as /data/b/x does
    // from /data/a. Comparing the whole first component still admits a file called "..x".
    if (relative.empty() || relative == "." || *relative.begin() == "..") return {};
    return relative;
}

// The deepest folder holding every path.
fs::path common_folder(const std::vector<fs::path>& paths) {
    if (paths.empty()) return {};
    // Starts at the first path's folder and only climbs: /w/a/b/y.wav then /w/a/x.wav goes from
    // /w/a/b to /w/a. The test for the root ends the climb, since the root is its own parent.
    fs::path common = paths.front().parent_path();
    for (const fs::path& path : paths) {
        while (common != common.root_path() && below(path, common).empty()) common = common.parent_path();
    }
    return common;
}

std::string without_extension(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = name.rfind('.');
    // A dot in a folder's name or at the start of the file's own name is no extension: "a.b/x" and
    // ".x" stay whole, and "x.tar.gz" loses only ".gz".
    if (dot == std::string::npos || dot <= start) return name;
    return name.substr(0, dot);
}

// Each input's name with its extension, or the fault of the first that has none.
std::string names_with_extensions(const std::vector<table_path_input>& inputs, const std::string& base,
                                  const std::string& working_folder, std::vector<std::string>& names) {
    std::vector<fs::path> named;
    for (const table_path_input& input : inputs)
        if (input.fixed.empty() && input.folder.empty()) named.push_back(absolute_normal(input.path, working_folder));
    // Without a base, only recordings named themselves shape the common folder; those found under
    // a folder argument do not shift it.
    const fs::path common = base.empty() ? common_folder(named) : absolute_normal(base, working_folder);
    for (const table_path_input& input : inputs) {
        if (!input.fixed.empty()) {
            names.push_back(input.fixed);
            continue;
        }
        const fs::path path = absolute_normal(input.path, working_folder);
        fs::path name;
        // A base overrides the folder argument, so every name that is not fixed is then relative
        // to the base.
        if (!base.empty() || input.folder.empty()) {
            name = below(path, common);
        } else {
            const fs::path folder = absolute_normal(input.folder, working_folder);
            const fs::path inside = below(path, folder);
            if (!inside.empty())
                name = named_folder(input.folder) && folder.has_filename() ? folder.filename() / inside : inside;
        }
        if (name.empty()) {
            if (!base.empty()) return input.path + " is not inside " + base;
            return input.path + " has no name below its folder";
        }
        names.push_back(name.generic_string());
    }
    return "";
}

}  // namespace

table_paths name_tables(const std::vector<table_path_input>& inputs, const std::string& base,
                        const std::string& working_folder) {
    table_paths outcome;
    std::vector<std::string> full;
    outcome.fault = names_with_extensions(inputs, base, working_folder, full);
    if (!outcome.fault.empty()) return outcome;
    // Counts how many recordings would share each shortened name, before any is shortened, so that
    // all sharers keep their extensions whatever their order.
    std::map<std::string, int> uses;
    for (std::size_t i = 0; i < full.size(); ++i)
        if (inputs[i].fixed.empty()) ++uses[without_extension(full[i])];
    std::map<std::string, std::size_t> taken;
    for (std::size_t i = 0; i < full.size(); ++i) {
        std::string name = full[i];
        if (inputs[i].fixed.empty() && uses[without_extension(name)] == 1) name = without_extension(name);
        // Names can still meet after that: of x.wav, x.flac and x.wav.wav the first two keep their
        // extensions, the third shortens to x.wav, and the set is refused. The stored index finds
        // the earlier input for the message.
        const auto [place, fresh] = taken.emplace(name, i);
        if (!fresh) {
            outcome.fault = inputs[place->second].path + " and " + inputs[i].path + " would have the same table " +
                            name;
            outcome.names.clear();
            return outcome;
        }
        outcome.names.push_back(name);
    }
    return outcome;
}
