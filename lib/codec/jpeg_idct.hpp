// Dequantisation and the inverse DCT: one block of 64 quantised coefficients (zig-zag order)
// becomes 64 level-shifted samples in 8.8 fixed point, (sample - 128) x 256, saturated. The
// transform is a scaled 8-point integer IDCT in 16-bit arithmetic whose prescale factors are
// folded into the dequantisation multipliers, so that it needs only three constants.
#pragma once
#include <cstdint>

// Decode-direction table built from one quantisation table: multipliers and shifts in natural
// (row-major) order.
struct QuantDerived {
    uint16_t multiplier[64];
    uint16_t shift[64];
    uint16_t factor[64];  // 2^shift, for the vector form of the dequantisation
};

// The factors c(k): cos(4p/16) for k = 0 and cos(kp/16) otherwise, with p = 3.1415926, as
// literal values (the multipliers depend on these exact digits).
extern const double IDCT_FACTORS[8];

// Table directions: 1 encode, 2 decode.
enum : uint16_t { DIR_ENCODE = 1, DIR_DECODE = 2 };

// Scale exponent s(q): 7 for q 0 and 1, else 7 - floor(log2 q).
uint16_t quant_scale_exponent(uint8_t q);

// Builds the derived table of a 64-byte quantisation table (zig-zag order) for a direction:
// decode, a QuantDerived; encode, 64 u32 entries (high word m, low word 16384 / m). Allocated
// from the far heap and handed out through result; 0, or ERR_NO_MEMORY. Other directions build
// nothing and return 0.
[[nodiscard]] int16_t jpeg_quant_derived(uint16_t direction, const uint8_t* source, void** result);

// Dequantises and transforms a block in place: in, 64 coefficients in zig-zag order; out, 64
// samples in natural order. `last`: the zig-zag position of the last coefficient that may be
// non-zero (the block decoder knows it; those after it are 0). Written for any machine, one
// value at a time.
void jpeg_idct(int16_t* block, const QuantDerived* q, uint16_t last = 63);
// The same transform of coefficients given in natural (row-major) order, as the block decoder
// leaves them where the vector forms run: those forms are used where the processor has them
// (they give results identical to jpeg_idct's), else the plain form.
void jpeg_idct_natural(int16_t* block, const QuantDerived* q);
// Two blocks at once (the AVX2 form where the processor has it).
void jpeg_idct_pair_natural(int16_t* b0, const QuantDerived* q0, int16_t* b1, const QuantDerived* q1);
// Four blocks at once (the AVX-512 form where the processor has it), blocks[j] with q[j].
void jpeg_idct_quad_natural(int16_t* const* blocks, const QuantDerived* const* q);
