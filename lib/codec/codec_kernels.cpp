#include "lib/codec/codec_kernels.hpp"

uint16_t codec_best_vector() {
#if ZOLT_X86_VECTOR
    __builtin_cpu_init();
    // (a set is reported only where the OS also saves its registers)
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")) return KERNEL_AVX512;
    if (__builtin_cpu_supports("avx2")) return KERNEL_AVX2;
    return KERNEL_SSE2;
#else
    return KERNEL_PLAIN;
#endif
}

namespace {
CodecKernels best_kernels() {
    CodecKernels k;
    k.vector = codec_best_vector();
    k.huffman_fast = 1;
    return k;
}
}  // namespace

CodecKernels codec_kernels = best_kernels();

void codec_kernels_reset() { codec_kernels = best_kernels(); }
