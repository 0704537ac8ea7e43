// The TARGA board's register and port writers. The board's registers cannot be read back, so
// every writer keeps what it wrote in `targa_board` (or `targa_variant`), and read-modify-write
// works on those shadows.
#pragma once
#include <cstdint>

// Control word to +C00h (shadowed); targa_put_control writes it without the shadow.
void targa_set_control(uint16_t word);
void targa_put_control(uint16_t word);
// Bank select (+802h), written only when it differs from the shadow; -1 writes FFh and makes
// the next real bank be written.
void targa_set_bank(int16_t bank);
// An indexed register (9-bit value): number, then value, through +401h.
void targa_write_reg(uint16_t reg, uint16_t value);
// The ten registers of TARGA_INIT_REGS, in order.
void targa_load_regs();
// Mode-control byte fields (+0): C in bits 1-5, R bit 6, V bit 7 (the variant: register 3),
// the 32-bit pixel bit 0.
void targa_set_c(int16_t n);
void targa_set_r(int16_t n);
void targa_set_v(int16_t n);
void targa_set_pixel_bit(int16_t n);
// The +402h byte: H in bits 0-4, S in bits 5-7.
void targa_set_h(int16_t n);
void targa_set_s(int16_t n);
// The +403h byte.
void targa_set_p(int16_t n);
// The word at +800h.
void targa_set_word800(uint16_t n);
// I (0..3): register 20, and control bit 2 for the interlaced addressing types.
void targa_set_i(int16_t n);
// E on or off: the horizontal and sync registers and the word pair.
void targa_set_e(int16_t e);
// Vertical window: top at least 20, bottom at most 261; registers 2, 10 = top, 3, 11 = bottom.
void targa_set_vwindow(int16_t top, int16_t bottom);
// Registers 0 = a, 1 = b, 8 = a, 9 = a.
void targa_set_hregs(uint16_t a, uint16_t b);
// The word pair: into the shadow; its second word to +0 and to +2.
void targa_set_word_pair(const uint16_t pair[2]);

// The variant board (depth -8).
void targa_variant_select(int16_t n);
void targa_variant_reg(int16_t reg, int16_t value);
void targa_variant_set_a(int16_t n);
void targa_variant_set_o(int16_t n);
void targa_variant_set_mode(int16_t n);
void targa_variant_set_lo(int16_t n);
void targa_variant_set_hi(int16_t n);
void targa_variant_low_bits(int16_t n);
void targa_variant_finish();
// -8 when the board at the base is the variant, else 8.
[[nodiscard]] int16_t targa_detect_variant(uint16_t io_base);

// Waits for the status counter to leave 0 and come back to it: 0, or -1 when the polls run out.
[[nodiscard]] int16_t targa_wait_status();
// A byte read twice in a row with the same value, in both halves of the result (after 20
// reads without agreement, the last byte).
uint16_t port_read_stable(uint16_t port);
