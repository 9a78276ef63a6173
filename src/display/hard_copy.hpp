// Hard copies of the screen as PNG files. name_hard_copies, write_hard_copy
// and write_screen_png are declared in graphics.hpp; this file holds the
// naming rule on its own so that it can be checked without writing files.
#pragma once

#include <string>

// The data file's base name without its extension: the last path component,
// cut at its last '.' unless that '.' starts it. "velmarn" when nothing is
// left.
std::string hard_copy_base_name(const char* data_file_name);

// The file name of hard copy number (from 1): base-001.png, base-002.png...
std::string hard_copy_file_name(const std::string& base_name, int number);

// Whether file_name is a hard-copy name of base_name: base-NNN.png, three
// digits or more.
bool is_hard_copy_name(const std::string& base_name, const std::string& file_name);
