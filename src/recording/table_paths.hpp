// The names of the tables of a set of recordings, one table a recording in
// a folder of tables: relative paths without the table's extension, that
// read as the inputs were given.
//
// - A recording found under a folder that was named (a folder argument)
//   keeps its place below that folder, under the folder's own name:
//   /data/corpus/sub/x.wav found under /data/corpus is corpus/sub/x (as
//   cp -r or rsync without a trailing slash copy it).
// - A recording named itself keeps its path below the deepest folder that
//   holds every recording so named: a/x.wav and a/b/y.wav are x and b/y.
// - Given a base folder, every recording is named by its path below it, and
//   one outside it is refused.
// - The extension is dropped, unless two recordings would then share a
//   name (x.wav and x.flac): those keep theirs. Two recordings that still
//   share a name are refused, naming both.
//
// ".." never appears in a name. Paths are taken as written, relative ones
// against the given working folder, and never resolved on the file system.
#pragma once

#include <string>
#include <vector>

struct table_path_input {
    std::string path;    // the recording, as it is opened
    std::string folder;  // the folder argument it was found under; "" when named itself
    std::string fixed;   // a name given outright (standard input's), used as it is
};

struct table_paths {
    std::vector<std::string> names;  // one per input, in order; empty when refused
    std::string fault;               // "" or why the names cannot be given
};

// base: "" or the folder every name is relative to (--relative-to);
// working_folder: an absolute path that relative paths are taken against.
table_paths name_tables(const std::vector<table_path_input>& inputs, const std::string& base,
                        const std::string& working_folder);
