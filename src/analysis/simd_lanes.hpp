// The lane types the kernels' bodies are written on (GCC vector
// extensions), one body for every path: lane4 for the baseline (SSE2,
// NEON), lane8 for AVX2, lane16 for AVX-512F, and float itself for the
// scalar form. A body instantiated in a function of a path's target
// attribute compiles to that path's instructions. For the analysis' kernel
// files only.
#pragma once

#include <cstring>

typedef float lane4 __attribute__((vector_size(16)));
typedef float lane8 __attribute__((vector_size(32)));
typedef float lane16 __attribute__((vector_size(64)));

template <typename lane>
constexpr int lanes_of = static_cast<int>(sizeof(lane) / sizeof(float));

// The integer lanes of the same width, as comparisons give them.
typedef int int_lane4 __attribute__((vector_size(16)));
typedef int int_lane8 __attribute__((vector_size(32)));
typedef int int_lane16 __attribute__((vector_size(64)));

#define VELMARN_INLINE inline __attribute__((always_inline))

// An unaligned load (by reference: a wide vector returned by value would
// change the calling convention of the generic code).
template <typename lane>
VELMARN_INLINE void load(lane& v, const float* at) {
    std::memcpy(&v, at, sizeof v);
}

// Every lane set to *at by one broadcast load into a register (AVX2 and
// AVX-512), written out for g++, which would otherwise fold the broadcast
// into each multiply that uses it as a load of its own. Elsewhere the plain
// form: x - (+0) is x for every x, -0 included.
template <typename lane>
VELMARN_INLINE void broadcast(lane& v, const float* at) {
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
    asm("vbroadcastss %1, %0" : "=v"(v) : "m"(*at));
#else
    v = *at - lane{};
#endif
}

// Keeps v in a register from here on under g++ (which cannot see through
// the empty asm, so it neither repeats the load that made v nor folds it
// into the instructions that use v).
template <typename lane>
VELMARN_INLINE void in_register(lane& v) {
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
    asm("" : "+v"(v));
#else
    (void)v;
#endif
}


// A scalar form stays one value at a time: the compiler is not to turn its
// loops into vector code, so that the scalar form is what a machine without
// vectors would run.
#if defined(__GNUC__) && !defined(__clang__)
#define VELMARN_SCALAR_FORM __attribute__((optimize("no-tree-vectorize", "no-tree-slp-vectorize")))
#else
#define VELMARN_SCALAR_FORM
#endif
