#include "analysis/simd_path.hpp"

kernel_path detected_kernel_path() {
#if defined(__x86_64__) && defined(__GNUC__)
    // The processor's flags as the run-time library reads them, which
    // includes whether the operating system saves the wide registers.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return kernel_path::avx512;
    if (__builtin_cpu_supports("avx2")) return kernel_path::avx2;
#endif
    return kernel_path::baseline;
}

const char* kernel_path_name(kernel_path path) {
    switch (path) {
        case kernel_path::scalar: return "scalar";
        case kernel_path::avx2: return "avx2";
        case kernel_path::avx512: return "avx512";
        default: return "baseline";
    }
}
