// The board's writers. Each port write goes out as the board wants it (bytes to the byte
// ports, words to +0/+2, +800h and +C00h) after its shadow is updated.
#include "lib/display/targa_regs.hpp"

#include "lib/display/targa_state.hpp"
#include "platform/bus/bus.hpp"

namespace {

uint16_t port(uint16_t off) { return static_cast<uint16_t>(targa_board.io_base + off); }

void put_mode_byte() { outp(port(TARGA_PORT_MODE), static_cast<uint8_t>(targa_board.mode_control)); }

void put_variant_byte() { outp(port(TARGA_PORT_MODE), static_cast<uint8_t>(targa_variant.control)); }

void put_402() { outp(port(TARGA_PORT_HS), static_cast<uint8_t>(targa_board.port402)); }

}  // namespace

// The shadow is written before the port. Later read-modify-write callers start from
// targa_board.control.
void targa_set_control(uint16_t word) {
    targa_board.control = word;
    outpw(port(TARGA_PORT_CONTROL), word);
}

// Only the port is written. The shadow keeps the previous word, so the next call that builds on
// the shadow starts from that word.
void targa_put_control(uint16_t word) { outpw(port(TARGA_PORT_CONTROL), word); }

void targa_set_bank(int16_t bank) {
    // -1 clears the cached bank and writes FFh, so the next real bank is always sent.
    if (bank == -1) {
        targa_board.bank = -1;
        outp(port(TARGA_PORT_BANK), 0xFF);
        return;
    }
    // A bank equal to the cached one is not sent again.
    if (bank == targa_board.bank) return;
    targa_board.bank = bank;
    outp(port(TARGA_PORT_BANK), static_cast<uint8_t>(bank));
}

void targa_write_reg(uint16_t reg, uint16_t value) {
    // Values are kept to 9 bits. The shadow is stored only for register numbers below
    // TARGA_REG_COUNT, but the port writes happen for any number.
    value &= 0x1FF;
    if (reg < TARGA_REG_COUNT) targa_board.regs[reg] = value;
    // The byte at the register port is taken as a register number while TARGA_CTL_REG_VALUE is
    // clear and as a value once it is set, so this order is needed. Bit 8 of the value rides in
    // the control word: 352 (160h) sets REG_BIT8 and sends 60h.
    targa_set_control(static_cast<uint16_t>(targa_board.control & ~TARGA_CTL_REG_VALUE));
    outp(port(TARGA_PORT_REG), static_cast<uint8_t>(reg));
    uint16_t c = static_cast<uint16_t>(targa_board.control & ~TARGA_CTL_REG_BIT8);
    if (value & 0x100) c |= TARGA_CTL_REG_BIT8;
    targa_set_control(static_cast<uint16_t>(c | TARGA_CTL_REG_VALUE));
    outp(port(TARGA_PORT_REG), static_cast<uint8_t>(value & 0xFF));
}

void targa_load_regs() {
    // The table's entries are written in order.
    for (const TargaRegValue& rv : TARGA_INIT_REGS) targa_write_reg(rv.reg, rv.value);
}

void targa_set_c(int16_t n) {
    // Five bits go into mode_control bits 1 to 5: 9 becomes 12h.
    targa_board.c = static_cast<uint16_t>(n & 0x1F);
    targa_board.mode_control = static_cast<uint16_t>((targa_board.mode_control & ~0x3E) | (targa_board.c << 1));
    put_mode_byte();
}

void targa_set_r(int16_t n) {
    targa_board.r = static_cast<uint16_t>(n & 1);
    targa_board.mode_control = static_cast<uint16_t>((targa_board.mode_control & ~0x40) | (targa_board.r << 6));
    put_mode_byte();
}

void targa_set_v(int16_t n) {
    targa_board.v = static_cast<uint16_t>(n & 1);
    // On the variant board the bit goes into variant register 3 at bit 6, beside the mode bits at
    // 4 and 5. mode_control is then left unchanged.
    if (targa_variant.is_variant) {
        targa_variant_reg(3, static_cast<int16_t>(((targa_variant.mode & 3) | (targa_board.v << 2)) << 4));
        return;
    }
    targa_board.mode_control = static_cast<uint16_t>((targa_board.mode_control & ~0x80) | (targa_board.v << 7));
    put_mode_byte();
}

void targa_set_pixel_bit(int16_t n) {
    // Only a 32-bit board takes this bit, at bit 0.
    if (targa_board.depth != 32) return;
    targa_board.mode_control = static_cast<uint16_t>((targa_board.mode_control & ~1) | (n & 1));
    put_mode_byte();
}

void targa_set_h(int16_t n) {
    targa_board.h = static_cast<uint16_t>(n & 0x1F);
    targa_board.port402 = static_cast<uint16_t>((targa_board.port402 & ~0x1F) | targa_board.h);
    put_402();
}

void targa_set_s(int16_t n) {
    targa_board.s = static_cast<uint16_t>(n & 7);
    // The mask 1Fh keeps the five bits set by targa_set_h, and this value fills bits 5 to 7.
    targa_board.port402 = static_cast<uint16_t>((targa_board.port402 & 0x1F) | (targa_board.s << 5));
    put_402();
}

void targa_set_p(int16_t n) {
    targa_board.port403 = static_cast<uint16_t>(n & 0xFF);
    outp(port(TARGA_PORT_LINES), static_cast<uint8_t>(n));
}

void targa_set_word800(uint16_t n) {
    targa_board.word800 = n;
    outpw(port(TARGA_PORT_WORD800), n);
}

void targa_set_i(int16_t n) {
    targa_board.i = static_cast<uint16_t>(n & 3);
    // The interlace bit is set only when the value is above 1 and addressing is an odd number
    // above 1, such as 3 or 5.
    targa_write_reg(20, targa_board.i);
    uint16_t c = static_cast<uint16_t>(targa_board.control & ~TARGA_CTL_INTERLACE);
    if (targa_board.i > 1 && targa_board.addressing > 1 && (targa_board.addressing & 1)) c |= TARGA_CTL_INTERLACE;
    targa_set_control(c);
}

void targa_set_vwindow(int16_t top, int16_t bottom) {
    // Top is raised to at least 20 and bottom lowered to at most 261. Each value is written to two
    // registers.
    if (top < 20) top = 20;
    if (bottom > 261) bottom = 261;
    targa_write_reg(2, static_cast<uint16_t>(top));
    targa_write_reg(10, static_cast<uint16_t>(top));
    targa_write_reg(3, static_cast<uint16_t>(bottom));
    targa_write_reg(11, static_cast<uint16_t>(bottom));
}

// a goes to registers 0, 8 and 9, and b to register 1.
void targa_set_hregs(uint16_t a, uint16_t b) {
    targa_write_reg(0, a);
    targa_write_reg(1, b);
    targa_write_reg(8, a);
    targa_write_reg(9, a);
}

void targa_set_word_pair(const uint16_t pair[2]) {
    targa_board.pair[0] = pair[0];
    targa_board.pair[1] = pair[1];
    // Only pair[1] is written, to both ports. pair[0] lives only in the shadow.
    outpw(port(TARGA_PORT_MODE), pair[1]);
    outpw(port(TARGA_PORT_PAIR2), pair[1]);
}

void targa_set_e(int16_t e) {
    targa_board.e_in_force = static_cast<uint16_t>(e);
    if (e == 0) {
        (void)inp(port(TARGA_PORT_WORD800));
        // With x_adjust 0 the registers get 85 and 341.
        targa_set_hregs(static_cast<uint16_t>(85 + targa_board.x_adjust),
                        static_cast<uint16_t>(341 + targa_board.x_adjust));
        targa_write_reg(4, 352);
        targa_write_reg(5, 1);
        // The pair is copied first because targa_set_word_pair stores into these same shadow
        // fields.
        const uint16_t pair[2] = {targa_board.pair[0], targa_board.pair[1]};
        targa_set_word_pair(pair);
        if (targa_variant.is_variant) {
            targa_variant.control |= 0x08;
            put_variant_byte();
        }
        return;
    }
    (void)inp(port(TARGA_PORT_BANK));
    targa_write_reg(0, 64);
    targa_write_reg(1, 363);
    targa_write_reg(4, 363);
    targa_write_reg(5, 17);
    // the pair (0, 0) goes to the board; the shadow keeps the pair that E off restores
    outpw(port(TARGA_PORT_MODE), 0);
    outpw(port(TARGA_PORT_PAIR2), 0);
    if (targa_variant.is_variant) {
        targa_variant.control &= static_cast<uint16_t>(~0x08);
        put_variant_byte();
    }
}

void targa_variant_select(int16_t n) {
    targa_variant.select = static_cast<uint16_t>(n & 0x0F);
    // The selector fills bits 4 to 7, and the low nibble is kept.
    targa_variant.control = static_cast<uint16_t>((targa_variant.control & 0x0F) | (targa_variant.select << 4));
    put_variant_byte();
}

void targa_variant_reg(int16_t reg, int16_t value) {
    targa_variant_select(reg);
    outp(port(TARGA_PORT_HS), static_cast<uint8_t>(value));
}

void targa_variant_set_a(int16_t n) {
    // Each setter stores its shadow, then goes through targa_variant_reg, which selects the
    // register before writing the value byte.
    targa_variant.a_level = static_cast<uint16_t>(n & 0xFF);
    targa_variant_reg(4, n);
}

void targa_variant_set_o(int16_t n) {
    targa_variant.o_level = static_cast<uint16_t>(n & 0xFF);
    targa_variant_reg(5, n);
}

void targa_variant_set_mode(int16_t n) {
    targa_variant.mode = static_cast<uint16_t>(n & 3);
    targa_variant_reg(3, static_cast<int16_t>((targa_board.v << 6) | (targa_variant.mode << 4)));
}

void targa_variant_set_lo(int16_t n) {
    // Register 6 is always rebuilt from both shadows: lo 2 with hi 5 gives 52h.
    targa_variant.lo = static_cast<uint16_t>(n & 7);
    targa_variant_reg(6, static_cast<int16_t>(targa_variant.lo | (targa_variant.hi << 4)));
}

void targa_variant_set_hi(int16_t n) {
    targa_variant.hi = static_cast<uint16_t>(n & 7);
    targa_variant_reg(6, static_cast<int16_t>(targa_variant.lo | (targa_variant.hi << 4)));
}

void targa_variant_low_bits(int16_t n) {
    targa_variant.control = static_cast<uint16_t>((targa_variant.control & ~3) | (n & 3));
    put_variant_byte();
}

void targa_variant_finish() {
    if (!targa_variant.is_variant) return;
    // the board is switched back whether or not its counter came round, as the driver always did
    (void)targa_wait_status();
    // The status result is not checked before the G bit is set.
    targa_set_control(static_cast<uint16_t>(targa_board.control | TARGA_CTL_G));
    // I programmed with L; the I shadow keeps its value
    uint16_t keep = targa_board.i;
    targa_set_i(static_cast<int16_t>(targa_variant.l));
    targa_board.i = keep;
    targa_variant_low_bits(0);
}

int16_t targa_detect_variant(uint16_t io_base) {
    // The variant board echoes a byte written to +400h when +802h is read; the plain board
    // answers there with its bank, whatever +400h was given.
    const uint16_t bank_port = static_cast<uint16_t>(io_base + TARGA_PORT_BANK);
    // XOR 5Ah makes the probe differ from the bank port's current value, so a plain board cannot
    // match by chance. -8 means the variant board, 8 the plain one.
    uint8_t probe = static_cast<uint8_t>(inp(bank_port) ^ 0x5A);
    outp(static_cast<uint16_t>(io_base + TARGA_PORT_DETECT), probe);
    return inp(bank_port) == probe ? -8 : 8;
}

// Pairs of reads are taken until both reads agree, up to 20 times, and the byte is returned in
// both halves. Reads 3, 4, 4, 4 give 0404h. If no pair ever agrees, the last second read is used.
uint16_t port_read_stable(uint16_t port) {
    uint8_t last = 0;
    for (int i = 0; i < 20; ++i) {
        uint8_t a = inp(port), b = inp(port);
        if (a == b) return static_cast<uint16_t>(a | (b << 8));
        last = b;
    }
    return static_cast<uint16_t>(last | (last << 8));
}

int16_t targa_wait_status() {
    const uint16_t counter = port(TARGA_PORT_CONTROL);
    bool counting = false;  // the counter has left 0
    // The counter must first leave 0 and then return to 0, so a counter already at 0 does not end
    // the wait by itself. The result is -1 after TARGA_WAIT_POLLS polls.
    for (uint32_t polls = 0; polls < TARGA_WAIT_POLLS; ++polls) {
        const uint8_t v = static_cast<uint8_t>(port_read_stable(counter) & 0xFF);
        if (!counting)
            counting = v != 0;
        else if (v == 0)
            return 0;
    }
    return -1;
}
