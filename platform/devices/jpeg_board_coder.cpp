// The JPEG coprocessor board's coder: it reads the quantisation forms, Huffman code lists,
// table choices and colour matrix from the register memory, and codes each slice as baseline
// JPEG MCUs of 16 x 8 pixels (two Y blocks, one Cb, one Cr) into the FIFO.
//
// The forward DCT is the exact textbook sum in double precision with a fixed cosine table; the
// build turns floating-point contraction off, so the bytes are the same on every host.
#include <cmath>
#include <cstdio>

#include "platform/devices/jpeg_board_state.hpp"

namespace jb {

namespace {

// cos(k pi / 16), k = 0..8.
constexpr double COS16[9] = {1.0,
                             0.98078528040323043,
                             0.92387953251128674,
                             0.83146961230254524,
                             0.70710678118654752,
                             0.55557023301960218,
                             0.38268343236508977,
                             0.19509032201612825,
                             0.0};
constexpr double INV_SQRT2 = 0.70710678118654752;
// The post-scale of the board's scaled DCT: s[0] = 1, s[k] = sqrt(2) cos(k pi / 16), and the
// per-frequency gains m that keep its multipliers in range. A form word w at a position stands
// for the quantiser C / (2 w) with C = 2048 m[r] m[c] s[r] s[c]. The compressor's driver
// (apps/pack/board_tables.cpp) writes these constants again: the board and its driver are the
// two sides of the bus and share no code, so that the model tests the driver rather than
// agreeing with it by construction.
constexpr double POST_S[8] = {1.0,
                              1.3870398453221475,
                              1.3065629648763766,
                              1.1758756024193588,
                              1.0,
                              0.78569495838710218,
                              0.54119610014619698,
                              0.27589937928294301};
constexpr double GAIN_M[8] = {1, 4, 2, 4, 1, 4, 2, 4};

constexpr uint8_t ZIGZAG[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// cos((2x + 1) u pi / 16) from the table by symmetry, so every entry is exactly a table value.
double basis(int u, int x) {
    int k = ((2 * x + 1) * u) % 32;
    double sign = 1.0;
    if (k > 16) k = 32 - k;  // cos(2 pi - a) = cos a
    if (k > 8) {
        k = 16 - k;  // cos(pi - a) = -cos a
        sign = -1.0;
    }
    return sign * COS16[k];
}

struct Basis {
    double t[8][8];
    Basis() {
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x) t[u][x] = basis(u, x);
    }
};
const Basis& cosines() {
    static Basis b;
    return b;
}

double form_constant(int r, int c) { return 2048.0 * GAIN_M[r] * GAIN_M[c] * POST_S[r] * POST_S[c]; }

int reverse_bits(uint32_t v, int n) {
    int r = 0;
    for (int i = 0; i < n; ++i) r |= ((v >> i) & 1) << (n - 1 - i);
    return r;
}

// Symbol v of a list is the 18-bit entry E = word[2v] | word[2v+1] << 9. Its top bits give the
// code length; the low bits hold the code with its bits reversed.
bool parse_list(uint16_t addr, int symbols, HuffList& out, const char* name) {
    const Board& b = board();
    bool ok = true;
    for (int v = 0; v < 256; ++v) {
        out.code[v] = 0;
        out.length[v] = 0;
    }
    for (int v = 0; v < symbols; ++v) {
        uint32_t w0 = b.mem[uint16_t(addr + 4 * (2 * v))] & 0x1FF;
        uint32_t w1 = b.mem[uint16_t(addr + 4 * (2 * v + 1))] & 0x1FF;
        uint32_t e = w0 | (w1 << 9);
        if (!e) continue;
        uint32_t t = e >> 13;
        int len;
        if (t >= 1 && t <= 13)
            len = static_cast<int>(t);
        else if (t >= 16 && t <= 23)
            len = 16;
        else if (t >= 24 && t <= 27)
            len = 15;
        else if (t >= 28 && t <= 29)
            len = 14;
        else {
            char m[80];
            std::snprintf(m, sizeof m, "%s list: symbol %02X has the invalid entry %05X", name, v, e);
            violation(m);
            ok = false;
            continue;
        }
        uint32_t r = e & ((1u << len) - 1);
        out.code[v] = static_cast<uint16_t>(reverse_bits(r, len));
        out.length[v] = static_cast<uint8_t>(len);
    }
    // A code that is a prefix of another (or all ones) cannot be decoded.
    for (int i = 0; i < symbols && ok; ++i) {
        int li = out.length[i];
        if (!li) continue;
        if (out.code[i] == (1u << li) - 1) {
            violation(std::string(name) + " list: a code of all one bits");
            ok = false;
            break;
        }
        for (int j = 0; j < symbols; ++j) {
            int lj = out.length[j];
            if (j == i || !lj || lj < li) continue;
            if ((out.code[j] >> (lj - li)) == out.code[i]) {
                violation(std::string(name) + " list is not a prefix code");
                ok = false;
                break;
            }
        }
    }
    return ok;
}

void put_byte(uint8_t v) {
    Board& b = board();
    b.group[b.ngroup++] = v;
    if (b.ngroup == 4) {
        push_word(uint32_t(b.group[0]) | (uint32_t(b.group[1]) << 8) | (uint32_t(b.group[2]) << 16) |
                  (uint32_t(b.group[3]) << 24));
        b.ngroup = 0;
    }
}

void put_bits(uint32_t value, int n) {
    Board& b = board();
    if (n <= 0) return;
    b.acc = (b.acc << n) | (value & ((1u << n) - 1));
    b.nbits += n;
    while (b.nbits >= 8) {
        uint8_t byte = static_cast<uint8_t>(b.acc >> (b.nbits - 8));
        b.nbits -= 8;
        put_byte(byte);
        if (byte == 0xFF) put_byte(0);  // stuffing
    }
    b.acc &= (uint64_t(1) << b.nbits) - 1;
}

void pad_to_byte() {
    int n = board().nbits;
    if (n) put_bits((1u << (8 - n)) - 1, 8 - n);
}

void put_symbol(const HuffList& list, int sym, const char* name) {
    if (!list.length[sym]) {
        char m[64];
        std::snprintf(m, sizeof m, "symbol %02X missing from a %s list", sym, name);
        violation(m);
        return;
    }
    put_bits(list.code[sym], list.length[sym]);
}

int category(int v) {
    int a = v < 0 ? -v : v, n = 0;
    while (a) {
        ++n;
        a >>= 1;
    }
    return n;
}

uint32_t magnitude_bits(int v, int cat) { return static_cast<uint32_t>(v < 0 ? v + (1 << cat) - 1 : v); }

// Exact forward DCT of one 8 x 8 block (sample values already level-shifted).
void fdct(const double in[64], double out[64]) {
    const Basis& cb = cosines();
    double tmp[8][8];  // [v][x]: columns transformed
    for (int v = 0; v < 8; ++v)
        for (int x = 0; x < 8; ++x) {
            double s = 0.0;
            for (int y = 0; y < 8; ++y) s += in[8 * y + x] * cb.t[v][y];
            tmp[v][x] = s;
        }
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            double s = 0.0;
            for (int x = 0; x < 8; ++x) s += tmp[v][x] * cb.t[u][x];
            double cu = u ? 1.0 : INV_SQRT2, cv = v ? 1.0 : INV_SQRT2;
            out[8 * v + u] = 0.25 * cu * cv * s;
        }
}

void code_block(const double samples[64], int comp, int qentry, int dcpair, int acpair) {
    Board& b = board();
    double f[64];
    fdct(samples, f);
    int coef[64];
    for (int n = 0; n < 64; ++n) {
        double q = b.qeff[qentry][n];
        int c = 0;
        if (q > 0) {
            double a = std::floor(std::fabs(f[n]) / q + 0.5);
            if (a > 4095) a = 4095;
            c = static_cast<int>(a);
            if (f[n] < 0) c = -c;
        }
        coef[n] = c;
    }
    // DC: the difference to the component's predictor, within the baseline range.
    int diff = coef[0] - b.pred[comp];
    if (diff > 2047) diff = 2047;
    if (diff < -2047) diff = -2047;
    b.pred[comp] += diff;
    int cat = category(diff);
    put_symbol(b.dc[dcpair], cat, "DC");
    put_bits(magnitude_bits(diff, cat), cat);
    // AC: run/size symbols in zig-zag order, ZRL for 16 zeros, EOB after the last non-zero.
    int run = 0;
    for (int k = 1; k < 64; ++k) {
        int c = coef[ZIGZAG[k]];
        if (c > 1023) c = 1023;
        if (c < -1023) c = -1023;
        if (!c) {
            ++run;
            continue;
        }
        while (run > 15) {
            put_symbol(b.ac[acpair], 0xF0, "AC");
            run -= 16;
        }
        int ac = category(c);
        put_symbol(b.ac[acpair], (run << 4) | ac, "AC");
        put_bits(magnitude_bits(c, ac), ac);
        run = 0;
    }
    if (run) put_symbol(b.ac[acpair], 0x00, "AC");
}

int sext12(uint16_t v) {
    int x = v & 0xFFF;
    return x >= 0x800 ? x - 0x1000 : x;
}

uint8_t ror8(uint8_t v) { return static_cast<uint8_t>((v >> 1) | (v << 7)); }

// The values the driver writes and the board does not need for its arithmetic; a mismatch is a
// protocol violation, reported once per scan.
void check_fixed() {
    const Board& b = board();
    auto reg = [&](uint16_t a) { return b.mem[a]; };
    static const uint16_t geom[8][2] = {{1, 3}, {2, 16}, {4, 40}, {5, 3}, {6, 16}};
    for (int i = 0; i < 5; ++i)
        if (reg(uint16_t(A_GEOM + 4 * geom[i][0])) != geom[i][1])
            violation("geometry register " + std::to_string(geom[i][0]) + " holds " +
                      std::to_string(reg(uint16_t(A_GEOM + 4 * geom[i][0]))));
    static const uint16_t dct[10] = {23170, 32767, 12540, 30274, 23170, 32767, 12540, 30274, 0x0A, 0};
    for (int i = 0; i < 10; ++i)
        if (reg(uint16_t(A_DCT + 4 * i)) != dct[i]) violation("DCT constant " + std::to_string(i) + " unexpected");
    static const uint16_t matrix[9] = {307, 601, 116, 3924, 3757, 511, 511, 3667, 4014};
    for (int i = 0; i < 9; ++i)
        if ((reg(uint16_t(A_MATRIX + 4 * i)) & 0xFFF) != matrix[i]) violation("colour matrix entry " + std::to_string(i) + " unexpected");
    if ((reg(A_MODE) & 0x1FF) != 0x38) violation("mode word is not 38h");
    for (uint16_t a : {A_QCHOICE_LO, A_QCHOICE_HI}) {
        uint16_t v = reg(a) & 0xFF;
        if ((v >> 4) != (v & 15)) violation("quantisation choice nibbles differ");
    }
    uint16_t hc = reg(A_HUFF_CHOICE);
    if ((hc & 15) != ((hc >> 4) & 15)) violation("DC and AC table choices differ");
}

}  // namespace

bool parse_tables() {
    Board& b = board();
    for (int e = 0; e < 4; ++e) {
        int bank = e >> 1, at = (e & 1) * 64;
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) {
                // The form is stored transposed: the word for row r, column c is at 8c + r.
                uint16_t w = b.qform[bank][at + 8 * c + r];
                b.qeff[e][8 * r + c] = w ? form_constant(r, c) / (2.0 * w) : 0.0;
            }
    }
    bool ok = parse_list(A_DC0, 16, b.dc[0], "DC");
    ok = parse_list(A_AC0, 256, b.ac[0], "AC") && ok;
    ok = parse_list(A_DC1, 16, b.dc[1], "DC") && ok;
    ok = parse_list(A_AC1, 256, b.ac[1], "AC") && ok;
    b.tables_ok = ok;
    b.tables_dirty = false;
    return ok;
}

void push_word(uint32_t w) {
    Board& b = board();
    b.fifo.push_back(w);
    b.stats.words++;
}

void open_scan() {
    Board& b = board();
    b.scan_open = true;
    b.acc = 0;
    b.nbits = 0;
    b.ngroup = 0;
    b.pred[0] = b.pred[1] = b.pred[2] = 0;
    b.mcus_in_scan = 0;
    b.rst_next = 0;
    b.fixed_checked = false;
}

void code_slice() {
    Board& b = board();
    if (b.tables_dirty) parse_tables();
    if (!b.fixed_checked) {
        if (b.knobs.strict) check_fixed();
        b.fixed_checked = true;
    }
    int m[9];
    for (int i = 0; i < 9; ++i) m[i] = sext12(b.mem[uint16_t(A_MATRIX + 4 * i)]);
    bool restart = b.mem[A_RESTART] & 0x10;
    uint32_t interval = (b.mem[A_RESTART + 4] & 0xFF) * 256u + (b.mem[A_RESTART + 8] & 0xFF);
    uint8_t qlo = ror8(b.mem[A_QCHOICE_LO] & 0xFF), qhi = ror8(b.mem[A_QCHOICE_HI] & 0xFF);
    uint16_t hc = b.mem[A_HUFF_CHOICE];
    int qentry[4], dcpair[4], acpair[4];
    for (int k = 0; k < 4; ++k) {
        qentry[k] = ((qlo >> k) & 1) | (((qhi >> k) & 1) << 1);
        dcpair[k] = (hc >> k) & 1;
        acpair[k] = (hc >> (4 + k)) & 1;
    }
    static const int comp_of_block[4] = {0, 0, 1, 2};

    const uint32_t w = b.width;
    for (uint32_t y0 = 0; y0 < b.height; y0 += 8)
        for (uint32_t x0 = 0; x0 < w; x0 += 16) {
            if (restart && interval && b.mcus_in_scan && b.mcus_in_scan % interval == 0) {
                pad_to_byte();
                put_byte(0xFF);
                put_byte(static_cast<uint8_t>(0xD0 + b.rst_next));
                b.rst_next = (b.rst_next + 1) & 7;
                b.pred[0] = b.pred[1] = b.pred[2] = 0;
            }
            double blk[4][64];
            for (int i = 0; i < 8; ++i) {
                int cbsum[16], crsum[16];
                for (int j = 0; j < 16; ++j) {
                    const uint8_t* p = &b.rgb[((y0 + i) * w + x0 + j) * 3];
                    int r = p[0], g = p[1], bl = p[2];
                    int ysum = m[0] * r + m[1] * g + m[2] * bl;
                    cbsum[j] = m[3] * r + m[4] * g + m[5] * bl;
                    crsum[j] = m[6] * r + m[7] * g + m[8] * bl;
                    blk[j >> 3][8 * i + (j & 7)] = ysum / 1024.0 - 128.0;
                }
                for (int j = 0; j < 8; ++j) {
                    blk[2][8 * i + j] = (cbsum[2 * j] + cbsum[2 * j + 1]) / 2048.0;
                    blk[3][8 * i + j] = (crsum[2 * j] + crsum[2 * j + 1]) / 2048.0;
                }
            }
            for (int k = 0; k < 4; ++k) code_block(blk[k], comp_of_block[k], qentry[k], dcpair[k], acpair[k]);
            b.mcus_in_scan++;
            b.stats.mcus++;
        }
}

void end_scan() {
    Board& b = board();
    pad_to_byte();
    while (b.ngroup) put_byte(0xFF);  // fill bytes up to a whole word
    push_word(0xFFFFFFFFu);
    b.stats.end_marks++;
    b.scan_open = false;
}

}  // namespace jb

bool jpeg_board_parse_tables() { return jb::parse_tables(); }

double jpeg_board_qeff(int entry, int n) { return jb::board().qeff[entry & 3][n & 63]; }

void jpeg_board_code(int pair, bool dc, int symbol, uint16_t* code, uint8_t* length) {
    const jb::HuffList& l = dc ? jb::board().dc[pair & 1] : jb::board().ac[pair & 1];
    *code = l.code[symbol & 255];
    *length = l.length[symbol & 255];
}
