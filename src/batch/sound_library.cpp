/*
 * Loads the sound library at run time and gives the program one shared table of its calls. sndfile
 * runs load once; callers must look at loaded before using a pointer, since a failure leaves at
 * least one of them null and the reason in fault.
 */
#include "batch/sound_library.hpp"

#include <dlfcn.h>

#include <mutex>

#ifndef VELMARN_SNDFILE_NAME
#define VELMARN_SNDFILE_NAME "libsndfile.so.1"
#endif

namespace {

template <typename Call>
bool bind(void* handle, const char* name, Call& call) {
    call = reinterpret_cast<Call>(dlsym(handle, name));
    return call != nullptr;
}

void load(sound_library& library) {
    void* handle = dlopen(VELMARN_SNDFILE_NAME, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        library.fault = std::string("cannot load ") + VELMARN_SNDFILE_NAME + (why ? std::string(": ") + why : "");
        return;
    }
    // The chain stops at the first missing name, so the pointers after it stay null.
    const bool bound = bind(handle, "sf_open", library.open) && bind(handle, "sf_open_virtual", library.open_virtual) &&
                       bind(handle, "sf_close", library.close) && bind(handle, "sf_command", library.command) &&
                       bind(handle, "sf_error", library.error) && bind(handle, "sf_strerror", library.strerror) &&
                       bind(handle, "sf_readf_short", library.readf_short) &&
                       bind(handle, "sf_readf_double", library.readf_double) && bind(handle, "sf_seek", library.seek);
    if (!bound) {
        library.fault = std::string(VELMARN_SNDFILE_NAME) + " lacks a call this program needs";
        return;
    }
    library.loaded = true;  // the handle stays open for the life of the program
}

}  // namespace

const sound_library& sndfile() {
    static sound_library library;
    static std::once_flag once;
    // A failed load is recorded in fault and returns normally, so call_once counts it as done and
    // it is not tried again.
    std::call_once(once, [] { load(library); });
    return library;
}
