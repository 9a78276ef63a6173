// The entries of the picture module (picture_module.hpp), the only symbols
// it exports. Nothing is thrown across them: a fault comes back as text.
#include <exception>
#include <new>

#include "base/version.hpp"
#include "plot/picture_module.hpp"

extern "C" {

__attribute__((visibility("default"))) const char* velmarn_pictures_version() { return velmarn_version; }

__attribute__((visibility("default"))) void velmarn_pictures_draw(const picture_module_call* call) {
    if (call->sizes != picture_module_sizes()) {
        *call->fault = std::string("the picture module velmarn-pictures.so is not of this velmarn-batch");
        return;
    }
    try {
        *call->fault = draw_overview(*call->path, *call->recording, *call->settings, *call->files);
    } catch (const std::bad_alloc&) {
        *call->fault = "cannot draw the picture: out of memory";
    } catch (const std::exception& error) {
        *call->fault = std::string("cannot draw the picture: ") + error.what();
    }
}
}
