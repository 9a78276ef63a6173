/*
 * Finds, loads and checks the shared library that draws overview pictures, then passes each
 * request to its entry. The first request searches two places relative to the executable, and the
 * outcome, a function pointer or a reason, is kept for the process. Faults come back as text,
 * empty on success.
 */
#include "plot/picture_module.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>

#include "base/version.hpp"

#ifndef VELMARN_PICTURE_MODULE_FOLDER
#define VELMARN_PICTURE_MODULE_FOLDER "../lib/velmarn"
#endif

namespace {

struct loaded_module {
    picture_module_draw* draw = nullptr;
    // May still hold the first place's failure when the second place succeeded, so draw alone
    // decides.
    std::string why;
};

// The folder of the running program, or "".
std::string program_folder() {
    std::string path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    // readlink cuts silently and adds no terminator, so a result filling all 4096 bytes may be
    // incomplete and counts as failure.
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return "";
    path.resize(static_cast<std::size_t>(length));
    return path.substr(0, path.rfind('/'));
}

// The module at place, of this program's version; why not in why.
picture_module_draw* open_module(const std::string& place, std::string& why) {
    // RTLD_NOW makes an unresolved function fail here, with a reason, instead of during a drawing.
    void* handle = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = dlerror();
        why = error ? error : "cannot load " + place;
        return nullptr;
    }
    auto* version = reinterpret_cast<picture_module_version*>(dlsym(handle, picture_module_version_entry));
    auto* draw = reinterpret_cast<picture_module_draw*>(dlsym(handle, picture_module_draw_entry));
    // The handle stays open on success because draw points into the mapped library.
    if (version && draw && std::strcmp(version(), velmarn_version) == 0) return draw;
    dlclose(handle);
    why = place + " is not the picture module of velmarn " + velmarn_version;
    return nullptr;
}

loaded_module load_module() {
    loaded_module module;
    const std::string folder = program_folder();
    if (folder.empty()) {
        module.why = "cannot find the folder of the program";
        return module;
    }
    const std::string name = std::string("/") + picture_module_file;
    for (const std::string& place : {folder + "/" VELMARN_PICTURE_MODULE_FOLDER + name, folder + name}) {
        if (access(place.c_str(), F_OK) != 0) continue;
        // A file that fails to open doesn't end the search; a second failure replaces the first
        // reason.
        module.draw = open_module(place, module.why);
        if (module.draw) return module;
    }
    if (module.why.empty())
        module.why = std::string("no ") + picture_module_file + " in " + folder + "/" VELMARN_PICTURE_MODULE_FOLDER +
                     " or " + folder;
    return module;
}

}  // namespace

std::string write_overview_by_module(const std::string& path, const overview_recording& recording,
                                     const plot_settings& settings) {
    // Loaded once for the process and never unloaded.
    static const loaded_module module = load_module();
    // A failed load is kept too: later calls return the same reason without searching again.
    if (!module.draw) return "cannot load the picture drawing: " + module.why;
    overview_table_files files;
    std::string fault;
    picture_module_call call;
    call.sizes = picture_module_sizes();
    call.path = &path;
    call.recording = &recording;
    call.settings = &settings;
    call.files = &files;
    call.fault = &fault;
    module.draw(&call);
    return fault;
}
