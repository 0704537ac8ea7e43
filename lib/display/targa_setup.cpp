/*
 * Finds and programs the TARGA board. targa_init resets both records and applies TARGASET through
 * targaset_parse. It then places the board from the TARGA variable's switch digits or, without
 * them, by a probe over TARGA_IO_BASES and TARGA_WINDOW_SEGMENTS (counter test, then window test,
 * then depth test). It fixes the memory layout from the depth, drives the register writers in a
 * fixed order and ends on the status wait. targa_pixel_address reads the addressing type and shift
 * that init leaves in targa_board, and targa_restore clears the control word's low bits.
 */
#include "lib/display/targa_setup.hpp"

#include <string>

#include "lib/buffer/wrap16.hpp"
#include "lib/display/targa_regs.hpp"
#include "platform/bus/bus.hpp"
#include "platform/dos/environment.hpp"

// Table order is probe order, so 220h and A000h, which are also init's defaults, are tried first.
const uint16_t TARGA_IO_BASES[16] = {0x220, 0x230, 0x200, 0x210, 0x240, 0x250, 0x260, 0x270,
                                     0x280, 0x290, 0x2A0, 0x2B0, 0x2C0, 0x2D0, 0x2E0, 0x2F0};
const uint16_t TARGA_WINDOW_SEGMENTS[8] = {0xA000, 0xD000, 0x8000, 0x9000, 0xC000, 0xE000, 0xF000, 0xB000};

namespace {

// Little-endian word at seg:off of real-mode memory, assembled byte by byte.
uint16_t window_word(uint16_t seg, uint16_t off) {
    const uint8_t* p = real_ptr(seg, off);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void put_window_word(uint16_t seg, uint16_t off, uint16_t v) {
    uint8_t* p = real_ptr(seg, off);
    p[0] = static_cast<uint8_t>(v & 0xFF);
    p[1] = static_cast<uint8_t>(v >> 8);
}

uint16_t at(uint16_t base, uint16_t off) { return static_cast<uint16_t>(base + off); }

int16_t clamp16(int16_t v, int16_t lo, int16_t hi) { return v < lo ? lo : v > hi ? hi : v; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// The emulated board (platform/devices/targa_board.cpp) reads the same digits for its jumpers;
// it is the other side of the bus and keeps its own reading (see there).
int16_t targa_env_switches(uint16_t* io_base, uint16_t* window_segment) {
    std::string v;
    if (!dos_getenv("TARGA", &v)) return 0;
    // Each digit adds its weight once per appearance, and other characters are ignored. Example:
    // "257" gives segment 8000h + 4000h = C000h and base 200h + 80h + 20h = 2A0h. A value without
    // these digits still returns 1, with 200h and 8000h.
    uint16_t base = 0x200, seg = 0x8000;
    for (char c : v) switch (c) {
            case '2': seg = static_cast<uint16_t>(seg + 0x4000); break;
            case '3': seg = static_cast<uint16_t>(seg + 0x2000); break;
            case '4': seg = static_cast<uint16_t>(seg + 0x1000); break;
            case '5': base = static_cast<uint16_t>(base + 0x80); break;
            case '6': base = static_cast<uint16_t>(base + 0x40); break;
            case '7': base = static_cast<uint16_t>(base + 0x20); break;
            case '8': base = static_cast<uint16_t>(base + 0x10); break;
            default: break;
        }
    *io_base = base;
    *window_segment = seg;
    return 1;
}

int16_t targaset_number(const char* text, const char** end) {
    const char* p = text;
    bool negative = false;
    // Blanks and minus signs may mix in any order; one minus anywhere before the digits makes the
    // number negative, and several do not cancel.
    while (*p == ' ' || *p == '\t' || *p == '-') {
        if (*p == '-') negative = true;
        ++p;
    }
    // With no digit, *end is text even when blanks or signs were passed, so the caller sees no
    // number at all.
    if (*p < '0' || *p > '9') {
        *end = text;
        return 0;
    }
    uint32_t n = 0;
    while (*p >= '0' && *p <= '9') n = n * 10u + static_cast<uint32_t>(*p++ - '0');
    *end = p;
    // Negation is done in unsigned 32 bits and then cut, so 70000 becomes 4464 and -1 stays -1.
    return wrap16(static_cast<int32_t>(negative ? 0u - n : n));
}

void targaset_parse(const char* value, TargaBoard* b, TargaVariant* v) {
    if (!value) return;
    static const std::string with_number = "ACHILOPSTXY";
    for (const char* p = value; *p;) {
        // Letters are case-insensitive. Characters not handled below, digits included, are stepped
        // over one at a time.
        char letter = upper(*p++);
        int16_t n = 0;
        if (with_number.find(letter) != std::string::npos) {
            const char* end = p;
            n = targaset_number(p, &end);
            if (end == p) continue;  // no number: the letter is stepped over
            p = end;
        }
        switch (letter) {
            // Later letters override earlier ones, e.g. B after V leaves V off.
            case 'A': v->a_level = static_cast<uint16_t>(clamp16(n, 0, 255)); break;
            case 'B': b->v = 0; break;
            case 'C':
                // Percent to the field's range: C50 gives 50 × 31 / 100 = 15. A value outside
                // 0..100 leaves the setting as it was.
                if (n >= 0 && n <= 100) b->c = static_cast<uint16_t>(n * 31 / 100);
                break;
            case 'E': b->e = 1; break;
            case 'G': b->g = 1; break;
            case 'H':
                if (n >= 0 && n <= 100) b->h = static_cast<uint16_t>(n * 31 / 100);
                break;
            case 'I':
                b->i = 0;
                if (n >= 0 && n <= 3) b->i = static_cast<uint16_t>(n);
                break;
            case 'L':
                v->l_given = 1;
                v->l = static_cast<uint16_t>(clamp16(n, 0, 3));
                break;
            // N has the same effect as I2.
            case 'N': b->i = 2; break;
            case 'O': v->o_level = static_cast<uint16_t>(clamp16(n, 0, 255)); break;
            // Zero or negative picks 200 lines; more than 241 is held at 241.
            case 'P': b->lines = n <= 0 ? 200 : n > 241 ? 241 : n; break;
            case 'R': b->r = 1; break;
            case 'S':
                // S scales to 0..7, e.g. S100 gives 7.
                if (n >= 0 && n <= 100) b->s = static_cast<uint16_t>(n * 7 / 100);
                break;
            case 'T':
                // Only these four depths are taken here; the variant depth -8 comes only from
                // init's argument or the probe.
                if (n == 8 || n == 16 || n == 24 || n == 32) b->depth = n;
                break;
            case 'V': b->v = 1; break;
            case 'X': b->x_adjust = clamp16(n, -10, 10); break;
            // Y is stored unclamped; init bounds the window it moves.
            case 'Y': b->y_adjust = n; break;
            default: break;
        }
    }
}

// Reads the status counter 1000 times. Every change must be a rise to at most TARGA_COUNTER_TOP or
// a fall to 0, and more than 20 changes are needed. A port that stays still or moves any other way
// is rejected.
int16_t targa_probe_counter(uint16_t io_base) {
    const uint16_t port = at(io_base, TARGA_PORT_CONTROL);
    int changes = 0;
    int prev = inp(port);
    for (int i = 1; i < 1000; ++i) {
        int v = inp(port);
        if (v == prev) continue;
        if (v > prev) {
            if (v > TARGA_COUNTER_TOP) return 0;
        } else if (v != 0) {
            return 0;
        }
        ++changes;
        prev = v;
    }
    return changes > 20 ? 1 : 0;
}

int16_t targa_probe_window(uint16_t io_base, uint16_t seg) {
    outp(at(io_base, TARGA_PORT_CONTROL), 1);
    outpw(at(io_base, TARGA_PORT_WORD800), 0);
    const uint16_t first = window_word(seg, 0);
    // The word must hold still over 20 reads. A changing word means the segment is not this
    // board's memory, and the board is switched off before the segment is rejected.
    for (int i = 0; i < 20; ++i)
        if (window_word(seg, 0) != first) {
            outp(at(io_base, TARGA_PORT_CONTROL), 0);
            return 0;
        }
    // A stored FFFFh could not be told apart from the blanked window, so it is replaced with 0
    // under disabled interrupts and read back.
    if (first == 0xFFFF) {
        emu_cli();
        put_window_word(seg, 0, 0);
        (void)window_word(seg, 0);
    }
    // With FFFFh at +800h the board's window reads FFFFh; the segment counts as the board's only
    // if it does.
    outpw(at(io_base, TARGA_PORT_WORD800), 0xFFFF);
    const int16_t found = window_word(seg, 0) == 0xFFFF ? 1 : 0;
    outpw(at(io_base, TARGA_PORT_WORD800), 0);
    // The saved FFFFh is put back before interrupts are enabled again, and then the board is left
    // off.
    if (first == 0xFFFF) {
        put_window_word(seg, 0, first);
        emu_sti();
    }
    outp(at(io_base, TARGA_PORT_CONTROL), 0);
    return found;
}

int16_t targa_probe_depth(uint16_t io_base, uint16_t seg) {
    // Saves the first two words, writes an FFFFh pattern and a 0 pattern on either side of word800
    // 7FFEh, then puts both words back and leaves the board off.
    outp(at(io_base, TARGA_PORT_CONTROL), 1);
    outpw(at(io_base, TARGA_PORT_WORD800), 0);
    const uint16_t w0 = window_word(seg, 0), w1 = window_word(seg, 2);
    put_window_word(seg, 0, 0xFFFF);
    put_window_word(seg, 2, 0xFFFF);
    outpw(at(io_base, TARGA_PORT_WORD800), 0x7FFE);
    put_window_word(seg, 0, 0);
    put_window_word(seg, 2, 0);
    outpw(at(io_base, TARGA_PORT_WORD800), 0);
    (void)window_word(seg, 0);  // what the pattern left is not interpreted
    outpw(at(io_base, TARGA_PORT_WORD800), 0);
    put_window_word(seg, 0, w0);
    put_window_word(seg, 2, w1);
    outp(at(io_base, TARGA_PORT_CONTROL), 0);
    return -1;
}

// A base is taken only when its counter, one of its window segments (the first in table order) and
// its depth test all pass, and a depth test giving -1 skips the base. A depth equal to *depth wins
// at once; otherwise the first base that passed is returned with its own depth.
int16_t targa_probe(int16_t* depth, uint16_t* io_base, uint16_t* window_segment) {
    bool found = false;
    int16_t f_depth = -1;
    uint16_t f_base = 0, f_seg = 0;
    for (uint16_t base : TARGA_IO_BASES) {
        if (!targa_probe_counter(base)) continue;
        int seg_found = -1;
        for (int k = 0; k < 8 && seg_found < 0; ++k)
            if (targa_probe_window(base, TARGA_WINDOW_SEGMENTS[k])) seg_found = k;
        if (seg_found < 0) continue;
        const uint16_t seg = TARGA_WINDOW_SEGMENTS[seg_found];
        const int16_t d = targa_probe_depth(base, seg);
        if (d == -1) continue;
        if (d == *depth) {
            *io_base = base;
            *window_segment = seg;
            return 1;
        }
        if (!found) {
            found = true;
            f_depth = d;
            f_base = base;
            f_seg = seg;
        }
    }
    if (!found) return 0;
    *depth = f_depth;
    *io_base = f_base;
    *window_segment = f_seg;
    return 1;
}

void targa_pixel_address(uint16_t* offset, uint16_t* bank, int16_t x, int16_t line, int16_t a) {
    const uint16_t t = targa_board.addressing, shift = targa_board.shift;
    // Addressing -1 takes the record's type; a is used only by types 2 and above.
    if (a == -1) a = static_cast<int16_t>(t);
    const uint16_t ux = static_cast<uint16_t>(x), ul = static_cast<uint16_t>(line);
    if (t <= 1) {
        targa_line_address(offset, bank, ux, ul, shift);
        return;
    }
    uint32_t index, b;
    if (t <= 3) {
        index = uint32_t(ul % 128) * 512 + (ux % 512);
        b = uint32_t(a & 1) * 256 + (ul % 256);
    } else {
        // Types 4 and up use 256 × 256 blocks, with the bank taken from two bits of a and half the
        // line.
        index = uint32_t(ul % 256) * 256 + (ux % 256);
        b = (ul % 256) / 2 + uint32_t(a & 3) * 128;
    }
    *offset = static_cast<uint16_t>((index << shift) % 32768);
    *bank = static_cast<uint16_t>(b >> (6 - shift));
}

int16_t targa_init(int16_t depth_wanted) {
    // Both records return to their defaults, so nothing from an earlier set-up carries over.
    targa_board = TargaBoard{};
    targa_variant = TargaVariant{};
    std::string set;
    if (dos_getenv("TARGASET", &set)) targaset_parse(set.c_str(), &targa_board, &targa_variant);
    TargaBoard& b = targa_board;
    // The E actually programmed starts as TARGASET's E.
    b.e_in_force = b.e;
    // A valid wanted depth overrides TARGASET's T; -1 leaves the choice to T or to detection.
    if (depth_wanted == 8 || depth_wanted == 16 || depth_wanted == 24 || depth_wanted == 32 || depth_wanted == -8)
        b.depth = depth_wanted;

    b.window_segment = 0xA000;
    b.io_base = 0x220;
    uint16_t base = 0, seg = 0;
    if (targa_env_switches(&base, &seg)) {
        b.io_base = base;
        b.window_segment = seg;
        // With the switches, the board's depth is tested only while it is still unknown.
        if (b.depth == -1) b.depth = targa_probe_depth(base, seg);
    } else {
        int16_t d = b.depth;
        // The probe gets the wanted depth and, on success, returns the depth it accepted; on
        // failure the 220h/A000h defaults stay.
        if (targa_probe(&d, &base, &seg)) {
            b.depth = d;
            b.io_base = base;
            b.window_segment = seg;
        }
    }
    // Any other value, including -1, becomes 16.
    if (b.depth != 8 && b.depth != 16 && b.depth != 24 && b.depth != 32 && b.depth != -8) b.depth = 16;
    targa_variant.is_variant = b.depth == -8 ? 1 : 0;
    switch (b.depth) {
        case 16: b.memory_bits = 16, b.bytes_per_pixel = 2; break;
        case 24: b.memory_bits = 32, b.bytes_per_pixel = 3; break;
        case 32: b.memory_bits = 32, b.bytes_per_pixel = 4; break;
        default: b.memory_bits = 8, b.bytes_per_pixel = 1; break;
    }
    // Layout: 8 bits gives 64 lines a bank and shift 0; 16 bits gives 32 lines and shift 1; 24 and
    // 32 bits keep 4 bytes, 16 lines and shift 2.
    b.lines_per_bank = static_cast<uint16_t>(512 / b.memory_bits);
    b.shift = static_cast<uint16_t>(b.memory_bits / 16);

    targa_set_s(static_cast<int16_t>(b.s));
    targa_set_h(static_cast<int16_t>(b.h));
    targa_set_c(static_cast<int16_t>(b.c));
    // The control word turns the board on, with G added when TARGASET set it.
    targa_set_control(b.g ? (TARGA_CTL_G | TARGA_CTL_ON) : TARGA_CTL_ON);
    targa_set_pixel_bit(0);
    targa_set_i(static_cast<int16_t>(b.i));
    targa_load_regs();
    targa_set_e(static_cast<int16_t>(b.e_in_force));

    // The vertical window, centred on line 140 and moved by Y; a move past either limit is
    // taken back on the other edge by the overshoot.
    int16_t y = b.y_adjust;
    // Example: 200 lines give top 40 and bottom 240. Y 30 would put top at 10, so top stops at 20,
    // y becomes 10 and bottom moves to 230.
    int16_t top = sub16(140, static_cast<int16_t>(b.lines / 2));
    int16_t bottom = add16(top, b.lines);
    if (y > 0) {
        top = sub16(top, y);
        if (top < 20) {
            y = sub16(20, top);
            top = 20;
        }
        bottom = sub16(bottom, y);
    } else if (y < 0) {
        bottom = sub16(bottom, y);
        if (bottom > 261) {
            y = sub16(261, bottom);
            bottom = 261;
        }
        top = sub16(top, y);
    }
    targa_set_vwindow(top, bottom);

    // Variant boards take V and their own O, A, low, high and mode fields before the common tail.
    if (targa_variant.is_variant) {
        targa_set_v(static_cast<int16_t>(b.v));
        targa_variant_set_o(static_cast<int16_t>(targa_variant.o_level));
        targa_variant_set_a(static_cast<int16_t>(targa_variant.a_level));
        targa_variant_set_lo(static_cast<int16_t>(targa_variant.lo));
        targa_variant_set_hi(static_cast<int16_t>(targa_variant.hi));
        targa_variant_set_mode(static_cast<int16_t>(targa_variant.mode));
    }
    targa_set_word800(0);
    targa_set_r(static_cast<int16_t>(b.r));
    targa_set_v(static_cast<int16_t>(b.v));
    // +403h takes 256 minus the lines: 200 lines write 56.
    targa_set_p(static_cast<int16_t>(256 - b.lines));
    return targa_wait_status() == -1 ? -1 : 0;
}

int16_t targa_open_screen() {
    // -1 lets TARGASET's T or detection choose the depth.
    if (targa_init(-1) != 0) return 0;
    targa_board.screen_width = TARGA_SCREEN_WIDTH;
    targa_board.screen_height = TARGA_SCREEN_HEIGHT;
    return 1;
}

void targa_close_screen() { targa_restore(); }

void targa_restore() {
    // Clears bits 0-1 of the shadowed control word, the on bit among them, and keeps the rest.
    targa_set_control(static_cast<uint16_t>(targa_board.control & ~3));
    if (targa_variant.is_variant && targa_variant.l_given) targa_variant_finish();
}
