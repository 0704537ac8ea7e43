// The JPEG coprocessor board's port side: command and status, register memory, pixel input,
// the slice handshake and the FIFO. The coding itself is in jpeg_board_coder.cpp.
#include "platform/devices/jpeg_board.hpp"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/bus/bus.hpp"
#include "platform/config.hpp"
#include "platform/devices/jpeg_board_state.hpp"

namespace jb {

// Every violation is counted, but only the first 100 messages are kept, and they are printed to
// stderr only with the strict knob.
void violation(const std::string& what) {
    Board& b = board();
    b.stats.violation_count++;
    if (b.stats.violations.size() < 100) b.stats.violations.push_back(what);
    if (b.knobs.strict) std::fprintf(stderr, "jpeg board: %s\n", what.c_str());
}

}  // namespace jb

namespace {

using namespace jb;

// Bus ids of the two port ranges the board holds; 0 means that range is not attached.
int g_ids[2] = {0, 0};

uint16_t reg_value(uint16_t addr) { return board().mem[addr]; }

// Low byte 80h resets the board; 90h and C0h choose the pixel mode; anything else is only
// latched for the read-back.
void command(uint8_t low) {
    Board& b = board();
    b.cmd_low = low;
    // The reset clears the slice, FIFO and bit-packing state but keeps register memory, the tables
    // and the statistics.
    if (low == 0x80) {
        b.stats.resets++;
        b.mode = 0;
        b.fifo.clear();
        b.released = 0;
        b.high_pending = false;
        b.ready = b.input_on = b.slice_complete = false;
        b.pixels = 0;
        b.half_pixel = false;
        b.latency_left = 0;
        b.scan_open = false;
        b.nbits = 0;
        b.acc = 0;
        b.group = 0;
        b.ngroup = 0;
    } else if (low == 0x90 || low == 0xC0) {
        b.mode = low;
    }
}

uint16_t status_port() {
    const Board& b = board();
    // The low byte echoes the last command only with the echo knob and reads FFh otherwise; bit 9
    // is the ready flag from arm_slice unless stuck_ready masks it.
    uint16_t low = b.knobs.echo ? b.cmd_low : 0xFF;
    return static_cast<uint16_t>(low | ((b.ready && !b.knobs.stuck_ready) ? 0x200 : 0));
}

// Register 14: bit 6 a word is waiting, bit 13 a half-word can be read, bit 9 the slice is done
// (coded, its words all read, and the processing latency over).
uint16_t slice_status() {
    Board& b = board();
    // Reading status has side effects: with trickle set, each read releases that many more FIFO
    // words, so trickle 2 over five queued words shows 2, then 4, then 5.
    if (b.knobs.trickle) {
        b.released += b.knobs.trickle;
        if (b.released > b.fifo.size()) b.released = b.fifo.size();
    }
    size_t visible = b.knobs.trickle ? b.released : b.fifo.size();
    uint16_t v = 0;
    if (visible) v |= 0x40;
    if ((visible || b.high_pending) && !b.knobs.stuck_half) v |= 0x2000;
    bool done = b.slice_complete && b.fifo.empty() && !b.high_pending && b.latency_left == 0;
    if (done && !b.knobs.stuck_done) v |= 0x200;
    // The latency counts down once per read, after the done check: with latency 1, the first read
    // after completion misses bit 9 and the second can show it.
    if (b.slice_complete && b.latency_left) b.latency_left--;
    return v;
}

// Arms a slice: takes the geometry from registers 0, 3 and 7 and raises the ready bit.
// A slice whose input was started must have had all its pixels before the next reset or arm.
void end_input() {
    Board& b = board();
    // Only an input that was started is checked for shortness; a slice that was armed but never
    // started ends without a report.
    if (b.input_on && b.pixels < uint32_t(b.width) * b.height)
        violation("slice ended after " + std::to_string(b.pixels) + " pixels");
    else if (b.half_pixel)
        violation("slice ended in the middle of a pixel");
    b.input_on = false;
    b.pixels = 0;
    b.half_pixel = false;
}

void arm_slice() {
    Board& b = board();
    end_input();
    b.slice_complete = false;
    b.pixels = 0;
    b.half_pixel = false;
    b.ready = false;
    uint32_t reg0 = reg_value(A_GEOM) & 0x3FFF;
    uint32_t reg3 = reg_value(A_GEOM + 12) & 0xFFF;
    uint32_t reg7 = reg_value(A_GEOM + 28) & 0x7FF;
    // Registers sit four addresses apart, so A_GEOM + 12 and A_GEOM + 28 are registers 3 and 7.
    // Example: register 3 = 79 gives w = 320, and register 7 = 2 gives h = 16. Register 0 must
    // then be 351, since (351 + 1) / 16 - 2 = 20 and 20 * 16 = 320.
    uint32_t w = (reg3 + 1) * 4, h = 8 * reg7;
    if (w % 16 || h == 0 || h > 64) {
        violation("slice geometry " + std::to_string(w) + " x " + std::to_string(h) + " not codable");
        return;
    }
    if (((reg0 + 1) / 16) < 2 || ((reg0 + 1) / 16 - 2) * 16 != w)
        violation("registers 0 and 3 disagree on the slice width");
    // After a geometry or mode failure, ready stays false, so pixel input cannot start; a register
    // 0 mismatch is only reported.
    if (b.mode == 0) {
        violation("slice armed with no compression mode set");
        return;
    }
    b.width = static_cast<uint16_t>(w);
    b.height = static_cast<uint16_t>(h);
    // every pixel is written before the slice is coded, so a buffer of the right size is reused
    if (b.bgr.size() != size_t(w) * h * 3) b.bgr.assign(size_t(w) * h * 3, 0);
    b.ready = true;
}

void slice_done() {
    Board& b = board();
    // Coding with no scan open is reported, then a scan is opened so the slice can still be coded.
    if (!b.scan_open) {
        violation("slice coded with no scan open");
        open_scan();
    }
    code_slice();
    b.stats.slices++;
    b.input_on = false;
    b.ready = false;
    b.slice_complete = true;
    b.latency_left = b.knobs.latency;
}

// Spreads a 5-bit field over 8 bits: 0 stays 0, 1 becomes 15, and 31 becomes 255.
uint8_t widen5(unsigned f) { return static_cast<uint8_t>(f ? f * 8 + 7 : 0); }

void pixel_write(uint16_t v, bool word) {
    Board& b = board();
    if (!b.input_on) {
        violation("pixel written before the slice was started");
        return;
    }
    uint32_t total = uint32_t(b.width) * b.height;
    if (b.pixels >= total) {
        violation("pixel written beyond the slice");
        return;
    }
    uint8_t r, g, bl;
    // In mode C0h one word is one pixel, with blue in bits 0-4, green in 5-9 and red in 10-14, so
    // 7FFFh gives white; a byte write is reported but still taken as a pixel.
    if (b.mode == 0xC0) {
        if (!word) violation("byte written in 16-bit pixel mode");
        bl = widen5(v & 31);
        g = widen5((v >> 5) & 31);
        r = widen5((v >> 10) & 31);
    } else {
        // In the other modes a pixel takes two writes: the first word carries blue in its low byte
        // and green in its high byte, and the second write's low byte is red.
        if (!b.half_pixel) {
            if (!word) violation("pixel started with a byte write");
            b.first_word = v;
            b.half_pixel = true;
            return;
        }
        b.half_pixel = false;
        bl = b.first_word & 0xFF;
        g = b.first_word >> 8;
        r = v & 0xFF;
    }
    uint8_t* p = &b.bgr[size_t(b.pixels) * 3];
    p[0] = bl;
    p[1] = g;
    p[2] = r;
    // The last pixel of the slice has it coded at once.
    if (++b.pixels == total) slice_done();
}

// Addresses of the board's registers and of the elements of its tables.
bool known_address(uint16_t a) {
    struct Range {
        uint16_t first, last;
    };
    static const Range ranges[] = {
        {0x8000, 0x801C}, {0x8800, 0x8824}, {0x9000, 0x9024}, {0x9800, 0x9804}, {0xA000, 0xA014}, {0xA80C, 0xA81C},
        {0xB400, 0xB400}, {0xB600, 0xB600}, {0xB800, 0xB9FC}, {0xBC00, 0xBC00}, {0xBE00, 0xBE00}, {0xBE08, 0xBE0C},
        {0xC000, 0xC020}, {0xC030, 0xC03C}, {0xC800, 0xC800}, {0xCE00, 0xCE00}, {0xCF00, 0xCF00}, {0xD400, 0xD400},
        {0xD800, 0xD800}, {0xE000, 0xE7FC}, {0xEC00, 0xEFFC}, {0xF000, 0xF7FC}, {0xFC00, 0xFFFC},
    };
    // Register addresses are multiples of four; this check only runs in strict mode.
    if (a % 4) return false;
    for (const Range& r : ranges)
        if (a >= r.first && a <= r.last) return true;
    return false;
}

void data_write(uint16_t v) {
    Board& b = board();
    uint16_t a = b.index;
    if (b.knobs.strict && !known_address(a)) {
        char m[48];
        std::snprintf(m, sizeof m, "write to the unknown address %04X", a);
        violation(m);
    }
    if (a == A_STATUS) return;  // acknowledgements
    b.mem.set(a, v);
    if (a >= A_QFORM && a < A_QFORM + 4 * 128) {
        // Every fourth address of the 512-byte window fills one of 128 entries in the bank chosen
        // through A_QBANK: A_QFORM + 8 is entry 2.
        if ((a - A_QFORM) % 4 == 0) b.qform[b.bank][(a - A_QFORM) / 4] = v;
        b.tables_dirty = true;
    } else if (a == A_QBANK) {
        // Bit 1 of the value picks the bank, so 2 selects bank 1 and 1 selects bank 0.
        b.bank = (v >> 1) & 1;
    } else if (a >= A_AC0) {
        b.tables_dirty = true;
    } else if (a == A_SLICE_RESET) {
        // The slice-reset register acts only while bit 0 of the slice-start register is set: 0
        // starts input on an armed slice, and any other value ends it.
        if (reg_value(A_SLICE_START) & 1) {
            if (v == 0) {
                if (!b.ready)
                    violation("pixel input started on a slice that is not armed");
                else
                    b.input_on = true;
            } else {
                end_input();
            }
        }
    } else if (a == A_ARM) {
        if (v == 0x20) arm_slice();
    } else if (a == A_SCAN) {
        if (v & 1) {
            if (b.scan_open && b.mcus_in_scan) violation("scan opened again before its end");
            open_scan();
        }
    }
}

uint16_t data_read() {
    Board& b = board();
    uint16_t a = b.index;
    if (a == A_STATUS) return slice_status();
    if (a == A_ID) return b.knobs.id;
    // Table reads come from the current bank, so the same address reads differently after a bank
    // switch.
    if (a >= A_QFORM && a < A_QFORM + 4 * 128 && (a - A_QFORM) % 4 == 0) return b.qform[b.bank][(a - A_QFORM) / 4];
    return b.mem[a];
}

// The FIFO gives each word low half first. Reading an empty FIFO after the last slice of an open
// scan ends the scan: the coder flushes its last bits and pushes the end mark.
uint16_t fifo_read() {
    Board& b = board();
    // A 32-bit FIFO word reads as two halves: 12345678h gives 5678h first, then 1234h.
    if (b.high_pending) {
        b.high_pending = false;
        return b.high;
    }
    if (b.fifo.empty()) {
        // An empty FIFO with no scan open reads FFFFh.
        if (!b.scan_open) return 0xFFFF;
        if (!b.slice_complete) {
            violation("FIFO read while a slice is incomplete");
            return 0xFFFF;
        }
        end_scan();
    }
    uint32_t w = b.fifo.front();
    b.fifo.pop_front();
    if (b.released) b.released--;
    b.high = static_cast<uint16_t>(w >> 16);
    b.high_pending = true;
    return static_cast<uint16_t>(w & 0xFFFF);
}

uint16_t in16(void*, uint16_t port) {
    Board& b = board();
    uint16_t off = static_cast<uint16_t>(port - b.knobs.base);
    switch (off) {
        case 0: return status_port();
        case 4: return b.index;
        case 6: return data_read();
        case 0x406: return fifo_read();
        default: return 0xFFFF;
    }
}

void out16(void*, uint16_t port, uint16_t v) {
    Board& b = board();
    uint16_t off = static_cast<uint16_t>(port - b.knobs.base);
    switch (off) {
        case 0: command(v & 0xFF); break;
        case 2: pixel_write(v, true); break;
        case 4: b.index = v; break;
        case 6: data_write(v); break;
        // Unlike byte writes, a word written to an unhandled offset counts as a violation.
        default: violation("write to port offset " + std::to_string(off)); break;
    }
}

void out8(void*, uint16_t port, uint8_t v);

// A block of writes to one port: the pixel port takes them as it takes single writes. Whole
// pixels that fit the armed slice are stored at once; anything else (a slice not armed, a
// pixel begun by an earlier write, the slice's end) goes write by write.
void outs16(void* ctx, uint16_t port, const uint16_t* words, uint32_t count) {
    Board& b = board();
    if (static_cast<uint16_t>(port - b.knobs.base) != 2) {
        for (uint32_t i = 0; i < count; ++i) out16(ctx, port, words[i]);
        return;
    }
    // step is the number of words per pixel: 1 in mode C0h, 2 otherwise.
    const uint32_t step = b.mode == 0xC0 ? 1 : 2;
    while (count) {
        const uint32_t total = uint32_t(b.width) * b.height;
        // Example: in mode 90h, with an armed, started slice of 16 pixels and 7 words, one pass
        // stores 3 pixels; the seventh word then goes to pixel_write and leaves a half pixel.
        if (!b.input_on || b.half_pixel || b.pixels >= total || count < step) {
            pixel_write(*words++, true);
            --count;
            continue;
        }
        uint32_t n = count / step;
        // n is capped at the pixels the slice still lacks; any words past its end then go through
        // pixel_write and are reported.
        if (n > total - b.pixels) n = total - b.pixels;
        uint8_t* p = &b.bgr[size_t(b.pixels) * 3];
        for (uint32_t i = 0; i < n; ++i, p += 3, words += step) {
            if (step == 1) {
                p[0] = widen5(words[0] & 31);
                p[1] = widen5((words[0] >> 5) & 31);
                p[2] = widen5((words[0] >> 10) & 31);
            } else {
                p[0] = words[0] & 0xFF;
                p[1] = words[0] >> 8;
                p[2] = words[1] & 0xFF;
            }
        }
        count -= n * step;
        b.pixels += n;
        if (b.pixels == total) slice_done();
    }
}

void outs_pairs(void* ctx, uint16_t port, const uint8_t* bytes, uint32_t count) {
    Board& b = board();
    // In mode C0h each element's byte is a stray byte that pixel_write reports and stores as a
    // pixel, so elements go write by write to keep that behaviour.
    if (static_cast<uint16_t>(port - b.knobs.base) != 2 || b.mode == 0xC0) {
        for (uint32_t i = 0; i < count; ++i, bytes += 3) {
            out16(ctx, port, static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
            out8(ctx, port, bytes[2]);
        }
        return;
    }
    while (count) {
        const uint32_t total = uint32_t(b.width) * b.height;
        if (!b.input_on || b.half_pixel || b.pixels >= total) {
            pixel_write(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)), true);
            pixel_write(bytes[2], false);
            bytes += 3;
            --count;
            continue;
        }
        // Elements past the slice's end are left to the slow path, which reports them.
        uint32_t n = count < total - b.pixels ? count : total - b.pixels;
        // word and byte of each pair are the pixel's B, G and R: the slice's own order
        std::memcpy(&b.bgr[size_t(b.pixels) * 3], bytes, size_t(n) * 3);
        bytes += size_t(n) * 3;
        count -= n;
        b.pixels += n;
        if (b.pixels == total) slice_done();
    }
}

uint8_t in8(void*, uint16_t port) {
    Board& b = board();
    uint16_t off = static_cast<uint16_t>(port - b.knobs.base);
    switch (off) {
        // Byte reads reach only the status and index halves; the data and FIFO offsets read FFh.
        case 0: return status_port() & 0xFF;
        case 1: return status_port() >> 8;
        case 4: return b.index & 0xFF;
        case 5: return b.index >> 8;
        default: return 0xFF;
    }
}

void out8(void*, uint16_t port, uint8_t v) {
    Board& b = board();
    uint16_t off = static_cast<uint16_t>(port - b.knobs.base);
    switch (off) {
        case 0: command(v); break;
        case 2: pixel_write(v, false); break;
        // The index can be set one byte at a time: offset 4 sets the low half and offset 5 the
        // high half.
        case 4: b.index = static_cast<uint16_t>((b.index & 0xFF00) | v); break;
        case 5: b.index = static_cast<uint16_t>((b.index & 0x00FF) | (v << 8)); break;
        case 6: data_write(v); break;
        default: break;
    }
}

void detach_ports() {
    // Clearing each id after detaching makes a second call do nothing.
    for (int& id : g_ids) {
        if (id) bus_detach(id);
        id = 0;
    }
}

}  // namespace

void jpeg_board_attach(const JpegBoardKnobs& knobs) {
    // Detaching first keeps repeated attaches from stacking port ranges; the whole board,
    // statistics included, starts over.
    detach_ports();
    Board& b = board();
    b = Board{};
    b.knobs = knobs;
    // A zero base leaves the board unattached, with no ports.
    if (!knobs.base) return;
    PortDevice dev;
    dev.in8 = in8;
    dev.out8 = out8;
    dev.in16 = in16;
    dev.out16 = out16;
    dev.outs16 = outs16;
    dev.outs_pairs = outs_pairs;
    // Two ranges: base to base + 7 for the command, pixel, index and data ports, and base + 406h
    // to base + 407h for the FIFO.
    g_ids[0] = bus_attach(knobs.base, static_cast<uint16_t>(knobs.base + 7), dev);
    g_ids[1] = bus_attach(static_cast<uint16_t>(knobs.base + 0x406), static_cast<uint16_t>(knobs.base + 0x407), dev);
    b.attached = true;
}

void jpeg_board_install() {
    JpegBoardKnobs k;
    if (auto v = emu_setting("JPEG")) {
        std::string s = *v;
        for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Case is folded and an optional 0x prefix or trailing h is dropped, so "0x348", "348H"
        // and "348" all give 348h; any other text gives base 0.
        if (s.size() > 2 && s[0] == '0' && s[1] == 'x') s = s.substr(2);
        if (!s.empty() && s.back() == 'h') s.pop_back();
        if (s == "310" || s == "340" || s == "348" || s == "390")
            k.base = static_cast<uint16_t>(std::stoi(s, nullptr, 16));
        else
            k.base = 0;  // none, absent, or a base the board cannot be set to
    }
    k.id = static_cast<uint16_t>(emu_setting_int("JPEG_ID", 3));
    int64_t lat = emu_setting_int("JPEG_LATENCY", 1);
    // Latency and trickle are both clamped to 0..1000000.
    k.latency = lat < 0 ? 0 : static_cast<uint32_t>(lat > 1000000 ? 1000000 : lat);
    int64_t tr = emu_setting_int("JPEG_TRICKLE", 0);
    k.trickle = tr < 0 ? 0 : static_cast<uint32_t>(tr > 1000000 ? 1000000 : tr);
    if (auto v = emu_setting("JPEG_STUCK")) {
        // JPEG_STUCK names at most one stuck bit, matched exactly and case-sensitively.
        k.stuck_ready = *v == "ready";
        k.stuck_done = *v == "done";
        k.stuck_half = *v == "half";
    }
    k.strict = emu_setting_int("JPEG_STRICT", 0) != 0;
    jpeg_board_attach(k);
}

bool jpeg_board_present() { return board().attached; }
const JpegBoardKnobs& jpeg_board_knobs() { return board().knobs; }
const JpegBoardStats& jpeg_board_stats() { return board().stats; }
