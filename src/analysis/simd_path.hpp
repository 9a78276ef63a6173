// The instruction-set paths of the analysis kernels, and the one choice
// among them.
//
// Every kernel has a plain scalar form (one value at a time, compiled and
// tested on every machine) and runs on the baseline (16-byte vectors: SSE2
// on x86-64, NEON on ARM), AVX2 (32 bytes) and AVX-512F (64 bytes) where the
// machine has them. Every path gives the same bits: each lane adds and
// rounds as one value alone would. The widest path the machine runs is
// found once, on first use; a kernel given a path runs on that path (one the
// machine lacks runs as the widest it has), and the forms without a path
// take the widest.
#pragma once

enum class kernel_path { scalar, baseline, avx2, avx512 };

// Every path, narrowest first.
constexpr kernel_path every_kernel_path[] = {kernel_path::scalar, kernel_path::baseline, kernel_path::avx2,
                                             kernel_path::avx512};

// The widest path this machine (processor and operating system) runs, as
// the processor's flags say. Found once, by widest_kernel_path; a caller
// that wants a narrower path (a test, a benchmark) passes it to the kernels.
kernel_path detected_kernel_path();

// The widest path, found on first use (inline: the kernels ask for it on
// every call).
inline kernel_path widest_kernel_path() {
    static const kernel_path widest = detected_kernel_path();
    return widest;
}

// Whether the machine runs path (the scalar form and the baseline always).
inline bool kernel_path_available(kernel_path path) {
    return static_cast<int>(path) <= static_cast<int>(widest_kernel_path());
}

// path where the machine runs it, else the widest path it runs.
inline kernel_path runnable_kernel_path(kernel_path path) {
    return kernel_path_available(path) ? path : widest_kernel_path();
}

// "scalar", "baseline", "avx2" or "avx512".
const char* kernel_path_name(kernel_path path);
