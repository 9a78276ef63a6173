#include "analysis/simd_path.hpp"

#include <cstdlib>
#include <cstring>

namespace {

kernel_path machine_path() {
#if defined(__x86_64__) && defined(__GNUC__)
    // The processor's flags as the run-time library reads them, which
    // includes whether the operating system saves the wide registers.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return kernel_path::avx512;
    if (__builtin_cpu_supports("avx2")) return kernel_path::avx2;
#endif
    return kernel_path::baseline;
}

kernel_path detected_path() {
    const kernel_path machine = machine_path();
    const char* cap = std::getenv("VELMARN_KERNEL_PATH");
    if (!cap) return machine;
    for (const kernel_path path : every_kernel_path)
        if (std::strcmp(cap, kernel_path_name(path)) == 0 && static_cast<int>(path) < static_cast<int>(machine))
            return path;
    return machine;
}

}  // namespace

kernel_path widest_kernel_path() {
    static const kernel_path widest = detected_path();
    return widest;
}

bool kernel_path_available(kernel_path path) {
    return static_cast<int>(path) <= static_cast<int>(widest_kernel_path());
}

kernel_path runnable_kernel_path(kernel_path path) {
    return kernel_path_available(path) ? path : widest_kernel_path();
}

const char* kernel_path_name(kernel_path path) {
    switch (path) {
        case kernel_path::scalar: return "scalar";
        case kernel_path::avx2: return "avx2";
        case kernel_path::avx512: return "avx512";
        default: return "baseline";
    }
}
