/*
 * Emulates a frame-store board: a frame memory of 512 x 512 pixels at 1, 2 or 4 bytes each, seen
 * by the guest through one 32 KB window in real memory that shows one bank at a time. Guest port
 * accesses in four ranges of four ports go to board_in and board_out, which keep the register
 * words. Writing the bank port copies the window back into the frame memory and loads the new
 * bank, and setting word 800h to FFFFh blanks the window with FFh bytes. Guest writes into the
 * window are not copied at once: the memory watch only records a touch, and the frame memory
 * catches up on a bank switch, a blank or targa_board_sync. targa_board_install tears down any
 * earlier board and fits a new one from the settings, with the TARGA and TARGASET variables
 * filling in what the settings leave open.
 */
#include "platform/devices/targa_board.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/bus/bus.hpp"
#include "platform/config.hpp"
#include "platform/devices/screen_hooks.hpp"
#include "platform/devices/vga.hpp"

namespace {

// Size of the real-memory window, and of one bank of the frame memory: bank n starts at n x 8000h
// in mem.
constexpr uint32_t kWindow = 0x8000;

// The fitted board, or null when none; it is deleted and remade by targa_board_install.
TargaBoardState* g_board = nullptr;
// Bus ids of the attached port ranges, detached on the next install.
std::vector<int> g_ids;
// Id of the window's memory watch, 0 when none.
int g_watch = 0;

// The board's jumpers as the TARGA variable's switch digits describe them. The driver
// (lib/display/targa_setup.cpp) reads the same digits, and this file's TARGASET reading below
// looks like the driver's too; they stay apart on purpose. The board and its driver are the
// two sides of the bus: the board is set up the way its user set the jumpers, the driver finds
// it where the variable says, and sharing the code would let a fault in one hide in the other.
bool jumpers_from_env(uint16_t& base, uint16_t& seg) {
    // Each digit adds its jumper's offset to the defaults of base 200h and segment 8000h; e.g.
    // TARGA=25 gives segment C000h and base 280h. Other characters are ignored, and an unset
    // variable leaves base and seg untouched.
    const char* v = std::getenv("TARGA");
    if (!v) return false;
    base = 0x200;
    seg = 0x8000;
    for (const char* p = v; *p; ++p) switch (*p) {
            case '2': seg += 0x4000; break;
            case '3': seg += 0x2000; break;
            case '4': seg += 0x1000; break;
            case '5': base += 0x80; break;
            case '6': base += 0x40; break;
            case '7': base += 0x20; break;
            case '8': base += 0x10; break;
            default: break;
        }
    return true;
}

// The depth that the TARGASET variable's T setting names, or 0.
int depth_from_env() {
    const char* v = std::getenv("TARGASET");
    if (!v) return 0;
    // Every letter that takes a number has its digits stepped over, but only T's value is kept,
    // and only when it is 8, 16, 24 or 32; a later valid T overrides an earlier one.
    static const std::string with_number = "ACHILOPSTXY";
    int depth = 0;
    for (const char* p = v; *p;) {
        char c = static_cast<char>(std::toupper(static_cast<unsigned char>(*p++)));
        if (with_number.find(c) == std::string::npos) continue;
        // As the driver reads a number: blanks, tabs and minus signs before the digits are
        // stepped over, a minus making it negative; the digits are cut to 16 bits.
        const char* q = p;
        bool negative = false;
        while (*q == ' ' || *q == '\t' || *q == '-') negative |= *q++ == '-';
        if (!std::isdigit(static_cast<unsigned char>(*q))) continue;
        uint32_t n = 0;
        while (std::isdigit(static_cast<unsigned char>(*q))) n = n * 10u + static_cast<uint32_t>(*q++ - '0');
        p = q;
        // E.g. T-16 becomes 65520 and then -16, not a depth, while the digits 65560 are cut to 24
        // and accepted.
        int v = static_cast<int16_t>(static_cast<uint16_t>(negative ? 0u - n : n));
        if (c == 'T' && (v == 8 || v == 16 || v == 24 || v == 32)) depth = v;
    }
    return depth;
}

// Host pointer to the window's first byte in emulated real memory; it is used only while a board
// is fitted.
uint8_t* window() { return real_mem() + targa_board_window(); }

// While blanked the window shows FFh bytes and the frame memory is neither read nor written
// through it.
bool blanked(const TargaBoardState& b) { return b.word800 == 0xFFFF; }

void save_window() {
    TargaBoardState& b = *g_board;
    // Skipped while blanked, since the window then holds only FFh filler, and when the bank has no
    // bytes in the frame memory.
    if (blanked(b) || b.window_present == 0) return;
    std::memcpy(b.mem.data() + uint32_t(b.bank) * kWindow, window(), b.window_present);
}

void load_window() {
    TargaBoardState& b = *g_board;
    uint32_t start = uint32_t(b.bank) * kWindow;
    // Bytes the bank has in the frame memory; e.g. at 8 bits mem is 256 KB, so banks 0-7 have the
    // full 32 KB and bank 8 and above have none.
    b.window_present =
        start < b.mem.size() ? std::min<uint32_t>(kWindow, static_cast<uint32_t>(b.mem.size() - start)) : 0;
    if (blanked(b)) {
        std::memset(window(), 0xFF, kWindow);
        return;
    }
    if (b.window_present) std::memcpy(window(), b.mem.data() + start, b.window_present);
    // Window bytes past the bank's end are filled with FFh.
    std::memset(window() + b.window_present, 0xFF, kWindow - b.window_present);
}

// Records that the screen may have changed, stamped with emu_touch_sequence, and passes the news
// to the screen hook.
void note_touch() {
    g_board->touched = true;
    g_board->last_touch = emu_touch_sequence();
    screen_hook_activity();
}

// Memory-watch callback: puts FFh back over every window byte with no frame memory behind it, the
// whole window while blanked, so those bytes keep reading FFh; backed bytes stay as written until
// save_window copies them.
void touch(void*, uint32_t) {
    if (!g_board) return;
    TargaBoardState& b = *g_board;
    if (blanked(b))
        std::memset(window(), 0xFF, kWindow);
    else if (b.window_present < kWindow)
        std::memset(window() + b.window_present, 0xFF, kWindow - b.window_present);
    note_touch();
}

uint8_t status_read(TargaBoardState& b) {
    // A configured stuck value is returned every time. Otherwise the counter is returned and
    // advances once every step reads, going back to 0 after wrap; e.g. step 2 and wrap 1 read 0,
    // 0, 1, 1, 0, 0.
    if (b.cfg.stuck >= 0) return static_cast<uint8_t>(b.cfg.stuck);
    uint8_t v = b.counter;
    if (++b.reads_in_step >= b.cfg.step) {
        b.reads_in_step = 0;
        b.counter = b.counter >= b.cfg.wrap ? 0 : static_cast<uint8_t>(b.counter + 1);
    }
    return v;
}

void set_word800(TargaBoardState& b, uint16_t v) {
    // The window is saved before blanking, while it still holds the bank's bytes, and reloaded
    // whenever blanking turns on or off; a write that keeps the state does neither.
    bool was = blanked(b);
    if (!was && v == 0xFFFF) save_window();
    b.word800 = v;
    if (was != blanked(b)) load_window();
}

void register_port(TargaBoardState& b, uint8_t v) {
    // With control bit 6 clear a write selects a register; with it set the byte is stored into the
    // selected register, control bit 7 giving bit 8 of the value.
    if (!(b.control & 0x40)) {
        b.reg_select = v;
        return;
    }
    b.regs[b.reg_select] = static_cast<uint16_t>(v | ((b.control & 0x80) ? 0x100 : 0));
    b.reg_writes++;
}

uint8_t board_in(void* ctx, uint16_t port) {
    TargaBoardState& b = *static_cast<TargaBoardState*>(ctx);
    // Offset from the configured base; offsets not listed below read FFh.
    uint16_t off = static_cast<uint16_t>(port - b.cfg.base);
    switch (off) {
        case 0x000: return b.mode_control;
        // Only the low byte of word 800h is readable; 801h reads FFh.
        case 0x800: return static_cast<uint8_t>(b.word800 & 0xFF);
        case 0x802: return b.bank;
        case 0xC00: return status_read(b);
        default: return 0xFF;
    }
}

void board_out(void* ctx, uint16_t port, uint8_t v) {
    TargaBoardState& b = *static_cast<TargaBoardState*>(ctx);
    uint16_t off = static_cast<uint16_t>(port - b.cfg.base);
    switch (off) {
        case 0x000: b.mode_control = v; break;
        // Offset 0 goes to mode_control rather than word0's low byte, which only a 16-bit write at
        // offset 0 sets.
        case 0x001: b.word0 = static_cast<uint16_t>((b.word0 & 0xFF) | (v << 8)); break;
        case 0x002: b.word2 = static_cast<uint16_t>((b.word2 & 0xFF00) | v); break;
        case 0x003: b.word2 = static_cast<uint16_t>((b.word2 & 0xFF) | (v << 8)); break;
        case 0x401: register_port(b, v); break;
        case 0x402: b.port402 = v; break;
        case 0x403: b.port403 = v; break;
        // Each byte goes through set_word800 on its own, so a byte write blanks only once both
        // bytes of word 800h are FFh.
        case 0x800: set_word800(b, static_cast<uint16_t>((b.word800 & 0xFF00) | v)); break;
        case 0x801: set_word800(b, static_cast<uint16_t>((b.word800 & 0xFF) | (v << 8))); break;
        case 0x802:
            // The decoder selects the bank before every row it writes; most of the time it
            // is the bank already shown.
            if (v != b.bank) {
                save_window();
                b.bank = v;
                load_window();
            }
            // Counted and noted even when the bank is unchanged.
            b.bank_writes++;
            note_touch();
            break;
        case 0xC00: b.control = static_cast<uint16_t>((b.control & 0xFF00) | v); break;
        case 0xC01: b.control = static_cast<uint16_t>((b.control & 0xFF) | (v << 8)); break;
        default: break;
    }
}

uint16_t board_in16(void* ctx, uint16_t port) {
    // Made from two byte reads, so a 16-bit read at C00h advances the status counter once and its
    // high byte reads FFh.
    return static_cast<uint16_t>(board_in(ctx, port) | (board_in(ctx, static_cast<uint16_t>(port + 1)) << 8));
}

void board_out16(void* ctx, uint16_t port, uint16_t v) {
    TargaBoardState& b = *static_cast<TargaBoardState*>(ctx);
    uint16_t off = static_cast<uint16_t>(port - b.cfg.base);
    switch (off) {
        case 0x000:
            b.word0 = v;
            // A 16-bit write at offset 0 also sets mode_control to its low byte, which is what
            // offset 0 reads back.
            b.mode_control = static_cast<uint8_t>(v & 0xFF);
            break;
        case 0x002: b.word2 = v; break;
        case 0x800: set_word800(b, v); break;
        case 0xC00: b.control = v; break;
        default:
            // Other offsets split into two byte writes, low then high, each taking its own byte
            // handler.
            board_out(ctx, port, static_cast<uint8_t>(v & 0xFF));
            board_out(ctx, static_cast<uint16_t>(port + 1), static_cast<uint8_t>(v >> 8));
            break;
    }
}

TargaBoardConfig config_from_settings() {
    TargaBoardConfig c;
    auto s = emu_setting("TARGA");
    // An unset or empty setting gives the default config; one that fails to parse is reported on
    // stderr and replaced by the default.
    if (!s || s->empty()) return c;
    std::string why;
    if (!targa_board_parse(*s, c, &why)) {
        std::fprintf(stderr, "ZOLT_EMU_TARGA: %s; no board fitted\n", why.c_str());
        c = TargaBoardConfig{};
    }
    return c;
}

}  // namespace

bool targa_board_parse(const std::string& text, TargaBoardConfig& out, std::string* why) {
    auto fail = [&](const std::string& m) {
        if (why) *why = m;
        return false;
    };
    TargaBoardConfig c;
    std::vector<std::string> parts = emu_split(text, ',');
    const std::string& head = parts[0];
    // none takes no options: out gets the default either way, and false comes back only when
    // options follow.
    if (head == "none") {
        out = c;
        return parts.size() == 1 || fail("no options for an absent board");
    }
    c.present = true;
    if (head == "on") {
        // on takes its depth from a valid T in TARGASET, and 16 otherwise.
        int d = depth_from_env();
        c.depth = d ? d : 16;
    } else if (head == "8" || head == "16" || head == "24" || head == "32") {
        c.depth = std::atoi(head.c_str());
    } else {
        return fail("depth must be 8, 16, 24 or 32, or none or on");
    }
    bool base_given = false, seg_given = false;
    auto take = [&](const std::string& key, const std::string& val, std::string&) {
        uint32_t v = 0;
        if (key == "base" && emu_parse_number(val, 16, 0x2F0, v) && v >= 0x200 && (v & 0xF) == 0) {
            c.base = static_cast<uint16_t>(v);
            base_given = true;
        } else if (key == "seg" && emu_parse_number(val, 16, 0xF000, v) && v >= 0x8000 && (v & 0x7FF) == 0) {
            c.segment = static_cast<uint16_t>(v);
            seg_given = true;
        } else if (key == "step" && emu_parse_number(val, 10, 1000000, v) && v > 0) {
            c.step = v;
        } else if (key == "wrap" && emu_parse_number(val, 10, 255, v)) {
            c.wrap = static_cast<uint8_t>(v);
        } else if (key == "stuck" && emu_parse_number(val, 10, 255, v)) {
            c.stuck = static_cast<int>(v);
        } else if (key == "lines" && emu_parse_number(val, 10, 512, v) && (v == 480 || v == 512)) {
            c.lines = static_cast<int>(v);
        } else {
            return false;
        }
        return true;
    };
    if (!emu_read_options(parts, take, why)) return false;
    uint16_t base = 0, seg = 0;
    // Jumpers from the TARGA variable fill only what the options left unset.
    if (jumpers_from_env(base, seg)) {
        if (!base_given) c.base = base;
        if (!seg_given) c.segment = seg;
    }
    // Apart from none, out is written only on success, so a failure leaves it as it was.
    out = c;
    return true;
}

TargaBoardState* targa_board_state() { return g_board; }

// Segment times 16; e.g. segment 8000h puts the window at 80000h.
uint32_t targa_board_window() { return g_board ? uint32_t(g_board->cfg.segment) << 4 : 0; }

// Copies the guest's writes in the window into the frame memory.
void targa_board_sync() {
    if (g_board) save_window();
}

void targa_board_install() {
    // Everything from an earlier install goes first, so an install with no board configured leaves
    // no ports, watch, claimed memory or board behind.
    for (int id : g_ids) bus_detach(id);
    g_ids.clear();
    if (g_watch) bus_unwatch_memory(g_watch);
    g_watch = 0;
    bus_release_memory("targa");
    delete g_board;
    g_board = nullptr;
    TargaBoardConfig cfg = config_from_settings();
    if (!cfg.present) return;
    g_board = new TargaBoardState();
    TargaBoardState& b = *g_board;
    b.cfg = cfg;
    // 24 and 32 bits both take 4 bytes a pixel.
    b.bytes_per_pixel = cfg.depth == 8 ? 1 : cfg.depth == 16 ? 2 : 4;
    // E.g. 16 bits gives 512 KB, which is 16 banks of 32 KB.
    b.mem.assign(size_t(512) * 512 * b.bytes_per_pixel, 0);
    PortDevice d;
    d.ctx = g_board;
    d.in8 = board_in;
    d.out8 = board_out;
    d.in16 = board_in16;
    d.out16 = board_out16;
    // Each range covers four ports, so offsets up to 3 past base, 400h, 800h and C00h reach the
    // handlers.
    for (uint16_t off : {0x000, 0x400, 0x800, 0xC00})
        g_ids.push_back(
            bus_attach(static_cast<uint16_t>(cfg.base + off), static_cast<uint16_t>(cfg.base + off + 3), d));
    uint32_t win = targa_board_window();
    bus_claim_memory(win, kWindow, "targa");
    g_watch = bus_watch_memory(win, kWindow, touch, nullptr);
    // With the window claimed and watched, the current bank is loaded into it.
    load_window();
}
