/*
 * Prepares the coprocessor to compress one image. board_start_compress probes for the board,
 * copies the codec setup into jpeg_board, checks the layout and derives the slice size. It then
 * sets the mode, fills the three table caches, writes the fixed register set, and finally writes
 * the restart, quantisation and Huffman registers. The order matters: write_fixed reads the slice
 * size set just before it, and the restart and Huffman steps rewrite registers 24 to 26 and 21,
 * which the fixed set wrote. board_setup_regs_decode shares write_fixed but passes its own values
 * for the other direction.
 */
#include "apps/pack/board_setup.hpp"

#include <initializer_list>

#include "apps/pack/board_regs.hpp"
#include "apps/pack/board_tables.hpp"
#include "apps/pack/enc_layout.hpp"

namespace {

// Every register written here is at most 16 bits wide, so the high half is always 0.
void wr(uint16_t reg, uint16_t value, uint16_t element = 0) { board_write_reg(reg, value, 0, element); }

// Registers written in the same order in both directions, with the values that differ.
struct FixedSet {
    uint16_t matrix_order[9];
    uint16_t matrix[9];
    uint16_t misc[10];  // registers 19, 20, 32, 51, 61, 52, 35, 36, 37, 47
};

void write_fixed(const FixedSet& f) {
    const uint16_t w = jpeg_board.slice_width, h = jpeg_board.slice_height;
    // Geometry from the slice size: with a 32-pixel slice of 8 rows, register 0 gets (2 + 2) x 16
    // - 1 = 63, register 3 gets 7, register 4 gets (1 + 4) x 8 = 40 and register 7 gets 1.
    wr(0, static_cast<uint16_t>((w / 16 + 2) * 16 - 1));
    wr(1, 3);
    wr(2, 16);
    wr(3, static_cast<uint16_t>(2 * (w / 8) - 1));
    wr(5, 3);
    wr(4, static_cast<uint16_t>((h / 8 + 4) * 8));
    wr(6, 16);
    wr(7, static_cast<uint16_t>(h / 8));
    wr(48, 0);
    wr(49, 0);
    static const uint16_t dct[8] = {23170, 32767, 12540, 30274, 23170, 32767, 12540, 30274};
    // Elements 0 to 7 of register 8 take the constants, and element 9 is then set to 0.
    for (uint16_t e = 0; e < 8; ++e) wr(8, dct[e], e);
    wr(8, 0, 9);
    // Each matrix value goes to the register named at the same place in matrix_order, so the two
    // directions write the matrix in different orders.
    for (int i = 0; i < 9; ++i) wr(f.matrix_order[i], f.matrix[i]);
    wr(9, 0x38);
    wr(15, 0);
    wr(16, 0);
    static const uint16_t misc_regs[10] = {19, 20, 32, 51, 61, 52, 35, 36, 37, 47};
    for (int i = 0; i < 10; ++i) wr(misc_regs[i], f.misc[i]);
    static const uint16_t r21_27[7] = {0xCC, 0x88, 0x44, 4, 0, 8, 8};
    for (uint16_t i = 0; i < 7; ++i) wr(static_cast<uint16_t>(21 + i), r21_27[i]);
    wr(31, 1);
    wr(34, 1);
}

// Blocks of each component in MCU order, with the component's slot of a table kind.
template <typename F>
void for_each_block(F f) {
    // b numbers the blocks across all components in MCU order, taking at most four components.
    int b = 0;
    for (int c = 0; c < enc_layout.components && c < 4; ++c)
        for (int k = 0; k < enc_layout.blocks[c]; ++k) f(b++, c);
}

int block_count() {
    int n = 0;
    for_each_block([&](int, int) { ++n; });
    return n;
}

// For example, rol8(66h, 1) = CCh and rol8(66h, 2) = 99h.
uint8_t rol8(uint8_t v, int n) { return static_cast<uint8_t>((v << n) | (v >> (8 - n))); }

void load_list(uint16_t reg, const uint16_t* list, uint16_t words, uint16_t max_elements) {
    if (!list) return;
    // Up to and without the terminator, and never past the register's own elements.
    for (uint16_t e = 0; e < words && e < max_elements && list[e] != BOARD_LIST_END; ++e) wr(reg, list[e], e);
}

}  // namespace

void board_set_mode() {
    // Gives 80h + 40h = C0h for one-word pixels and 80h + 10h = 90h otherwise; one_word_pixels
    // must be set before this call.
    uint16_t cmd = static_cast<uint16_t>(0x80 + (jpeg_board.one_word_pixels == 1 ? 0x40 : 0x10));
    board_write_reg(BREG_COMMAND, 0, 0, 0);
    board_write_reg(BREG_COMMAND, cmd, 0, 0);
    wr(11, 1);
}

void board_setup_regs() {
    static const FixedSet f = {{38, 39, 40, 41, 42, 43, 44, 45, 46},
                               {307, 601, 116, 3924, 3757, 511, 511, 3667, 4014},
                               {0x3C, 0x3D, 0x7B, 0xF1, 0x0A, 0x17, 0x400, 0x2099, 0, 0x185}};
    write_fixed(f);
}

void board_setup_regs_decode() {
    static const FixedSet f = {{38, 41, 44, 39, 42, 45, 40, 43, 46},
                               {1024, 1024, 1024, 4094, 3746, 1819, 1436, 3363, 4093},
                               {0x3E, 0x37, 0x1FF, 0x49, 5, 0x22, 0x43E, 0x2033, 0, 0x17F}};
    write_fixed(f);
    wr(15, 0);
    wr(16, 0);
}

int16_t board_load_quant(uint16_t direction) {
    const BoardTableCache& c = board_table_caches[0];
    const int d = direction == BOARD_DECOMPRESS ? 1 : 0;
    // i & 2 picks the bank through register 34, and i & 1 the half of register 33 (elements 0 to
    // 63 or 64 to 127). Register 34 is then set to 1 after forms 0 and 1, and to 0 after forms 2
    // and 3.
    for (uint16_t i = 0; i < c.count && i < 4; ++i) {
        wr(34, i & 2);
        const uint16_t* form = c.forms[i][d];
        // A form not built for this direction is skipped, leaving that part of the board as it
        // was.
        if (form)
            for (uint16_t k = 0; k < 64; ++k) wr(33, form[k], static_cast<uint16_t>((i & 1) * 64 + k));
        wr(34, (i & 2) == 0 ? 1 : 0);
    }
    uint8_t lo = 0, hi = 0;
    // One bit per block for each bit of the component's slot: three one-block components with
    // slots 0, 1 and 1 give lo = 06h and hi = 0.
    for_each_block([&](int b, int comp) {
        uint16_t slot = c.component_slot[comp];
        if (slot & 1) lo = static_cast<uint8_t>(lo | (1 << b));
        if (slot & 2) hi = static_cast<uint8_t>(hi | (1 << b));
    });
    // The pattern is repeated in the high nibble, turning 06h into 66h, and is then rotated by 1
    // for compression or 2 for decompression, so register 36 gets 20CCh or 2099h.
    lo = static_cast<uint8_t>(lo | (lo << 4));
    hi = static_cast<uint8_t>(hi | (hi << 4));
    int turn = direction == BOARD_DECOMPRESS ? 2 : 1;
    wr(36, static_cast<uint16_t>(rol8(lo, turn) | 0x2000));
    wr(37, rol8(hi, turn));
    return 0;
}

void board_clear_huff() {
    wr(10, 0xFFFF);
    for (uint16_t reg : {55, 54, 57, 56})
        for (uint16_t e = 0; e < 256; ++e) wr(reg, 0, e);
    wr(10, 0);
}

int16_t board_load_huff(uint16_t direction) {
    const BoardTableCache& dc = board_table_caches[1];
    const BoardTableCache& ac = board_table_caches[2];
    const int d = direction == BOARD_DECOMPRESS ? 1 : 0;
    uint16_t pair_dc[2] = {}, pair_ac[2] = {};
    int pairs = 0;
    // Collects the distinct DC and AC slot pairs in component order before anything is written, so
    // a third pair is refused with the board untouched; slots (0,0), (1,1) and (1,1) make two
    // pairs.
    for (int comp = 0; comp < enc_layout.components && comp < 4; ++comp) {
        uint16_t sd = dc.component_slot[comp], sa = ac.component_slot[comp];
        bool known = false;
        for (int p = 0; p < pairs; ++p) known = known || (pair_dc[p] == sd && pair_ac[p] == sa);
        if (known) continue;
        if (pairs == 2) return ERR_MODE;  // the board holds two pairs of lists
        pair_dc[pairs] = sd;
        pair_ac[pairs] = sa;
        ++pairs;
    }
    board_clear_huff();
    wr(10, 0xFFFF);
    static const uint16_t dc_reg[2] = {55, 57}, ac_reg[2] = {54, 56};
    for (int p = 0; p < pairs; ++p) {
        // DC lists stop at 256 elements and AC lists at 512, or earlier at their own length or
        // terminator.
        load_list(dc_reg[p], dc.forms[pair_dc[p]][d], dc.form_words[pair_dc[p]][d], 256);
        load_list(ac_reg[p], ac.forms[pair_ac[p]][d], ac.form_words[pair_ac[p]][d], 512);
    }
    wr(10, 0);
    uint16_t s = 0;
    // A block gets a bit when both its DC and its AC slot differ from the first pair. With the
    // pairs above, blocks 1 and 2 set s = 6, and with three blocks register 21 gets 6 | 6 << 3 =
    // 36h.
    for_each_block([&](int b, int comp) {
        if (dc.component_slot[comp] != pair_dc[0] && ac.component_slot[comp] != pair_ac[0])
            s = static_cast<uint16_t>(s | (1 << b));
    });
    wr(21, static_cast<uint16_t>(s | (s << block_count())));
    return 0;
}

int16_t board_start_compress(const CodecSetup* setup) {
    // The probe sets jpeg_board.base; without a board, nothing else is written.
    if (board_probe() == 0) return ERR_MODE;
    // The table code reads this copy through jpeg_board.setup, so it must be made before the
    // caches are filled.
    jpeg_board.setup = *setup;
    const CodecSetup& s = jpeg_board.setup;
    uint16_t mcus = 0;
    int16_t st =
        jpeg_check_layout(s.layout_kind, s.channel_bits, s.pad_bits, s.color_config, s.h_samp, s.v_samp, &mcus);
    if (st) return st;
    if (mcus == 0) return ERR_NO_BLOCKS;
    // A slice is one to the widest band's count of MCUs; anything else has no register form.
    if (s.mcus_per_slice == 0 || s.mcus_per_slice > mcus) return ERR_BAND;
    jpeg_board.fifo_seen = 0;
    // Set before board_set_mode, which picks its command from this field.
    jpeg_board.one_word_pixels = enc_layout.pixel_layout == 0 ? 1 : 0;
    // 16 pixels per MCU: three MCUs per slice give a slice 48 pixels wide.
    jpeg_board.slice_width = static_cast<uint16_t>(16 * s.mcus_per_slice);
    jpeg_board.slice_height = 8;
    board_set_mode();
    // Kinds 0, 1 and 2 are the quantisation, DC and AC tables; a failing kind returns at once and
    // leaves the later caches as they were.
    for (uint16_t kind = 0; kind < 3; ++kind) {
        st = board_table_cache(BOARD_COMPRESS, kind);
        if (st) return st;
    }
    board_setup_regs();
    // Written after board_setup_regs, so these values replace the fixed ones in registers 24 to
    // 26; an interval of 300 is split into 1 and 44.
    if (s.restart_interval) {
        wr(24, 0x14);
        wr(25, static_cast<uint16_t>(s.restart_interval >> 8));
        wr(26, static_cast<uint16_t>(s.restart_interval & 0xFF));
    }
    // board_load_quant returns 0 in every case, so its status is not kept.
    board_load_quant(BOARD_COMPRESS);
    return board_load_huff(BOARD_COMPRESS);
}
