// The overview's drawing as a module of its own, velmarn-pictures.so, that
// velmarn-batch loads (dlopen) the first time a run asks for a picture: a
// run of tables alone then maps neither cairo, with its font and X
// libraries, nor FFTW nor libpng, and starts in about half the time.
//
// The module is looked for only at two fixed places beside the running
// program (its folder found through /proc/self/exe), never at a path from
// the environment or the input:
//   FOLDER/picture_module_folder/velmarn-pictures.so   where cmake --install puts it
//   FOLDER/velmarn-pictures.so                         the build tree
// and is used only when it is of the program's own version and records.
// Its one entry draws through the caller's table files (overview_drawing.hpp).
#pragma once

#include <cstddef>
#include <string>

#include "plot/overview_drawing.hpp"
#include "plot/overview_plot.hpp"

// What the module's entry is given; sizes holds picture_module_sizes() of the
// program, so a module built from other records refuses the call.
struct picture_module_call {
    std::size_t sizes = 0;
    const std::string* path = nullptr;
    const overview_recording* recording = nullptr;
    const plot_settings* settings = nullptr;
    overview_files* files = nullptr;
    std::string* fault = nullptr;  // "" or why not, as write_overview returns
};

// The sizes of the records the call carries, folded into one number.
constexpr std::size_t picture_module_sizes() {
    return sizeof(picture_module_call) + 1000 * sizeof(overview_recording) + 1000000 * sizeof(plot_settings) +
           1000000000 * sizeof(std::string);
}

// The module's entries, looked up by these names.
inline constexpr char picture_module_file[] = "velmarn-pictures.so";
inline constexpr char picture_module_draw_entry[] = "velmarn_pictures_draw";
inline constexpr char picture_module_version_entry[] = "velmarn_pictures_version";
using picture_module_draw = void(const picture_module_call* call);
using picture_module_version = const char*();

// write_overview through the module, loaded on the first call (from any
// thread); "" or why not, and why the module could not be loaded.
std::string write_overview_by_module(const std::string& path, const overview_recording& recording,
                                     const plot_settings& settings);
