// Which forms of the decoder's inner loops run. Every loop has a plain form written for any
// machine; the inverse transform and the colour output also have SSE2 forms (every x86-64 has
// SSE2) and AVX2 forms, taken only when the processor reports AVX2 at run time, and the inverse
// transform an AVX-512 form of four blocks at once (AVX-512 F and BW at run time); the entropy
// decoder has a one-lookup form for short codes beside the two-level lookup. All forms give
// identical bytes; the choice is open so that tests can run each of them.
#pragma once
#include <cstdint>

// Vector forms are built for x86-64 (and 32-bit x86 with SSE2) with GCC or Clang; the AVX2
// and AVX-512 forms are compiled for their instruction sets function by function and run only
// where the processor has them.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__) && defined(__GNUC__)
#define ZOLT_X86_VECTOR 1
#define ZOLT_AVX2 __attribute__((target("avx2")))
#define ZOLT_AVX512 __attribute__((target("avx2,avx512f,avx512bw")))
#include <immintrin.h>
#else
#define ZOLT_X86_VECTOR 0
#endif

enum : uint16_t { KERNEL_PLAIN = 0, KERNEL_SSE2 = 1, KERNEL_AVX2 = 2, KERNEL_AVX512 = 3 };

struct CodecKernels {
    uint16_t vector = KERNEL_PLAIN;  // inverse transform and colour output
    uint16_t huffman_fast = 1;       // code and value of short codes in one lookup
};
extern CodecKernels codec_kernels;

// The best vector form this build and processor can run.
uint16_t codec_best_vector();
// Back to the best forms (the state at program start).
void codec_kernels_reset();
