/*
 * Holds the one emulated adapter and keeps the 64 KB window at A0000h of real memory in step with
 * its video memory. A graphics mode maps the window. save_window copies the window's in-memory
 * part back to video memory at window_base, and load_window fills the window from a new base, with
 * FFh past the fitted memory. Port handlers call vga_bank_changed after a bank register write; it
 * asks vga_bank_base for the new base and does the save and load. vga_device_set_mode picks a mode
 * from the tables for the adapter kind and chipset, then resets registers and remaps the window.
 * Anything that reads video memory from outside must call vga_sync first.
 */
#include "platform/devices/vga.hpp"

#include <algorithm>
#include <cstring>

#include "platform/bus/bus.hpp"
#include "platform/devices/screen_hooks.hpp"
#include "platform/devices/vga_ports.hpp"

namespace {

// Owned here. vga_install deletes and rebuilds it, and the bus handlers hold a pointer to it. It
// stays null when the configuration has no adapter.
VgaState* g_vga = nullptr;
// Set by any vga_install call, even one that leaves no adapter.
bool g_installed = false;
// Bus ids from vga_attach_ports, detached on the next install.
std::vector<int> g_port_ids;
// Zero means no memory watch is registered.
int g_watch_id = 0;
// Pre-incremented, so the first sequence number handed out is 1, and a last_touch of 0 means never
// touched.
uint64_t g_touch_seq = 0;

// Text and 16-colour modes common to the EGA and the VGA, then mode 13h (VGA only).
constexpr VideoMode kStandardModes[] = {
    {0x00, ModeKind::Text, 320, 400, 40, false},    {0x01, ModeKind::Text, 320, 400, 40, false},
    {0x02, ModeKind::Text, 640, 400, 80, false},    {0x03, ModeKind::Text, 640, 400, 80, false},
    {0x04, ModeKind::Planar, 320, 200, 40, false},  {0x05, ModeKind::Planar, 320, 200, 40, false},
    {0x06, ModeKind::Planar, 640, 200, 80, false},  {0x07, ModeKind::Text, 720, 400, 80, true},
    {0x0D, ModeKind::Planar, 320, 200, 40, false},  {0x0E, ModeKind::Planar, 640, 200, 80, false},
    {0x0F, ModeKind::Planar, 640, 350, 80, true},   {0x10, ModeKind::Planar, 640, 350, 80, false},
    {0x11, ModeKind::Planar, 640, 480, 80, false},  {0x12, ModeKind::Planar, 640, 480, 80, false},
    {0x13, ModeKind::Packed8, 320, 200, 40, false},
};

// Mode numbers repeat across chipsets with different geometry. For example, 2Fh is 720x512 here
// but 640x400 on the ET4000, so the table is chosen by chipset before the lookup.
constexpr VideoMode kEt3000Modes[] = {
    {0x2D, ModeKind::Packed8, 640, 350, 80, false},
    {0x2E, ModeKind::Packed8, 640, 480, 80, false},
    {0x2F, ModeKind::Packed8, 720, 512, 90, false},
    {0x30, ModeKind::Packed8, 800, 600, 100, false},
};
constexpr VideoMode kEt4000Modes[] = {
    {0x2E, ModeKind::Packed8, 640, 480, 80, false},
    {0x2F, ModeKind::Packed8, 640, 400, 80, false},
    {0x30, ModeKind::Packed8, 800, 600, 100, false},
    {0x38, ModeKind::Packed8, 1024, 768, 128, false},
};
constexpr VideoMode kAtiModes[] = {
    {0x61, ModeKind::Packed8, 640, 400, 80, false},
    {0x62, ModeKind::Packed8, 640, 480, 80, false},
    {0x63, ModeKind::Packed8, 800, 600, 100, false},
};
constexpr VideoMode kParadiseModes[] = {
    {0x5E, ModeKind::Packed8, 640, 400, 80, false},
    {0x5F, ModeKind::Packed8, 640, 480, 80, false},
};
constexpr VideoMode kTridentModes[] = {
    {0x5C, ModeKind::Packed8, 640, 400, 80, false},
    {0x5D, ModeKind::Packed8, 640, 480, 80, false},
    {0x5E, ModeKind::Packed8, 800, 600, 100, false},
    {0x62, ModeKind::Packed8, 1024, 768, 128, false},
};
constexpr VideoMode kVideo7Modes[] = {
    {0x66, ModeKind::Packed8, 640, 400, 80, false},
    {0x67, ModeKind::Packed8, 640, 480, 80, false},
    {0x68, ModeKind::Packed8, 720, 540, 90, false},
    {0x69, ModeKind::Packed8, 800, 600, 100, false},
};
// The HiColor DAC's modes, set through the BIOS's HiColor call with these numbers.
constexpr VideoMode kHiColorModes[] = {
    {0x2E, ModeKind::HiColor15, 640, 480, 80, false},
    {0x30, ModeKind::HiColor15, 800, 600, 100, false},
};

// Linear search that returns the first entry with this number, or null.
template <size_t N>
const VideoMode* find_in(const VideoMode (&table)[N], uint8_t number) {
    for (const auto& m : table)
        if (m.number == number) return &m;
    return nullptr;
}

// Only modes up to 10h exist on an EGA. A mono EGA knows only 07h and 0Fh, and a colour one knows
// every other mode up to 10h, so 11h, 12h and 13h are always refused.
bool ega_knows(const VideoConfig& c, uint8_t n) {
    if (n > 0x10) return false;
    if (c.mono) return n == 0x07 || n == 0x0F;
    return n != 0x07 && n != 0x0F;
}

// Memory watch callback that ignores its context and address and does nothing in text modes.
// Example: 512 KB on a Paradise with GR09 = 7Fh gives base 7F000h, so 4096 bytes are present and
// the other 61440 bytes are refilled with FFh.
void touch_window(void*, uint32_t) {
    if (!g_vga || !g_vga->window_mapped) return;
    VgaState& s = *g_vga;
    // A bank beyond the fitted memory reads all ones each time it is looked at.
    if (s.window_present < VGA_WINDOW_SIZE)
        std::memset(real_mem() + VGA_WINDOW + s.window_present, 0xFF, VGA_WINDOW_SIZE - s.window_present);
    // Counted as a touch even when no byte needed refilling.
    vga_note_touch();
}

// Copies only the present part, so writes past the fitted memory are lost. Clearing vram_zero
// makes the next clearing mode set really clear the memory.
void save_window() {
    VgaState& s = *g_vga;
    if (!s.window_mapped || s.window_present == 0) return;
    std::memcpy(s.vram.data() + s.window_base, real_mem() + VGA_WINDOW, s.window_present);
    s.vram_zero = false;
}

// Does not save first, so callers must call save_window before the window is overwritten. Example:
// with 512 KB, base F0000h is past the end, so present is 0 and the whole window reads FFh.
void load_window(uint32_t base) {
    VgaState& s = *g_vga;
    s.window_base = base;
    s.window_present =
        base < s.vram.size() ? static_cast<uint32_t>(std::min<size_t>(VGA_WINDOW_SIZE, s.vram.size() - base)) : 0;
    uint8_t* win = real_mem() + VGA_WINDOW;
    if (s.window_present) std::memcpy(win, s.vram.data() + base, s.window_present);
    std::memset(win + s.window_present, 0xFF, VGA_WINDOW_SIZE - s.window_present);
}

// Drops whatever "vga" held, then claims either the 64 KB graphics window or the 32 KB text area
// (B0000h when mono, B8000h when colour).
void claim_windows() {
    VgaState& s = *g_vga;
    bus_release_memory("vga");
    if (s.window_mapped)
        bus_claim_memory(VGA_WINDOW, VGA_WINDOW_SIZE, "vga");
    else
        bus_claim_memory(s.mode.mono ? 0xB0000 : 0xB8000, 0x8000, "vga");
}

// The standard 16 colours, the 16 greys, then nine rings of 24 hues (three saturations at
// three intensities), then black: the palette a 256-colour mode starts with.
void fill_256_default(std::array<uint8_t, 768>& d) {
    static const uint8_t base16[16][3] = {
        {0x00, 0x00, 0x00}, {0x00, 0x00, 0x2A}, {0x00, 0x2A, 0x00}, {0x00, 0x2A, 0x2A},
        {0x2A, 0x00, 0x00}, {0x2A, 0x00, 0x2A}, {0x2A, 0x15, 0x00}, {0x2A, 0x2A, 0x2A},
        {0x15, 0x15, 0x15}, {0x15, 0x15, 0x3F}, {0x15, 0x3F, 0x15}, {0x15, 0x3F, 0x3F},
        {0x3F, 0x15, 0x15}, {0x3F, 0x15, 0x3F}, {0x3F, 0x3F, 0x15}, {0x3F, 0x3F, 0x3F}};
    static const uint8_t greys[16] = {0x00, 0x05, 0x08, 0x0B, 0x0E, 0x11, 0x14, 0x18,
                                      0x1C, 0x20, 0x24, 0x28, 0x2D, 0x32, 0x38, 0x3F};
    static const uint8_t levels[9][5] = {
        {0x00, 0x10, 0x1F, 0x2F, 0x3F}, {0x1F, 0x27, 0x2F, 0x37, 0x3F}, {0x2D, 0x31, 0x36, 0x3A, 0x3F},
        {0x00, 0x07, 0x0E, 0x15, 0x1C}, {0x0E, 0x11, 0x15, 0x18, 0x1C}, {0x14, 0x16, 0x18, 0x1A, 0x1C},
        {0x00, 0x04, 0x08, 0x0C, 0x10}, {0x08, 0x0A, 0x0C, 0x0E, 0x10}, {0x0B, 0x0C, 0x0D, 0x0F, 0x10}};
    // 16 + 16 + 9 x 24 = 248 entries are filled, and the fill(0) leaves the last eight at black.
    d.fill(0);
    int e = 0;
    for (const auto& c : base16) {
        d[e * 3] = c[0], d[e * 3 + 1] = c[1], d[e * 3 + 2] = c[2];
        ++e;
    }
    for (uint8_t g : greys) {
        d[e * 3] = d[e * 3 + 1] = d[e * 3 + 2] = g;
        ++e;
    }
    // Each ring runs between lo = L[0] and hi = L[4]. The six loops give 5 + 4 + 4 + 4 + 4 + 3 =
    // 24 entries, and the last loop stops at i = 1 so the ring does not repeat its first entry.
    for (const auto& L : levels) {
        // Blue to magenta to red to yellow to green to cyan and back towards blue.
        uint8_t lo = L[0], hi = L[4];
        uint8_t ring[24][3];
        int k = 0;
        for (int i = 0; i < 5; ++i) ring[k][0] = L[i], ring[k][1] = lo, ring[k][2] = hi, ++k;
        for (int i = 3; i >= 0; --i) ring[k][0] = hi, ring[k][1] = lo, ring[k][2] = L[i], ++k;
        for (int i = 1; i < 5; ++i) ring[k][0] = hi, ring[k][1] = L[i], ring[k][2] = lo, ++k;
        for (int i = 3; i >= 0; --i) ring[k][0] = L[i], ring[k][1] = hi, ring[k][2] = lo, ++k;
        for (int i = 1; i < 5; ++i) ring[k][0] = lo, ring[k][1] = hi, ring[k][2] = L[i], ++k;
        for (int i = 3; i >= 1; --i) ring[k][0] = lo, ring[k][1] = L[i], ring[k][2] = hi, ++k;
        for (int i = 0; i < 24; ++i, ++e) d[e * 3] = ring[i][0], d[e * 3 + 1] = ring[i][1], d[e * 3 + 2] = ring[i][2];
    }
}

// The 64 colours of the 16-colour modes: two bits per channel, as rgbRGB.
void fill_64_default(std::array<uint8_t, 768>& d) {
    d.fill(0);
    for (int i = 0; i < 64; ++i) {
        d[i * 3] = static_cast<uint8_t>(((i >> 2) & 1) * 0x2A + ((i >> 5) & 1) * 0x15);
        d[i * 3 + 1] = static_cast<uint8_t>(((i >> 1) & 1) * 0x2A + ((i >> 4) & 1) * 0x15);
        d[i * 3 + 2] = static_cast<uint8_t>((i & 1) * 0x2A + ((i >> 3) & 1) * 0x15);
    }
}

// Puts back the values a mode set starts from. vga_find_mode and the mode's kind choose them, not
// what the program last wrote.
void reset_registers(const VideoMode& m, bool hicolor) {
    VgaState& s = *g_vga;
    bool graphics = m.kind != ModeKind::Text;
    // Bit 0 puts the CRT controller at 3Dxh; bit 5 is kept clear so that a Video Seven
    // starts at bank 0.
    s.misc = m.mono ? 0x42 : 0x43;
    s.gr[0x06] = graphics ? 0x05 : (m.mono ? 0x0A : 0x0E);
    s.seq[0x04] = m.kind == ModeKind::Packed8 || hicolor ? 0x0E : 0x02;
    bool sixteen = m.kind == ModeKind::Text || m.kind == ModeKind::Planar;
    static const uint8_t ega_map[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                        0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
    // In 16-colour modes the attribute palette points into the 64-colour DAC: entry 6 selects 14h,
    // and entries 8 to 15 select 38h to 3Fh. Other modes use entries 0 to 15 unchanged.
    for (int i = 0; i < 16; ++i) s.attr[i] = sixteen ? ega_map[i] : static_cast<uint8_t>(i);
    s.attr[0x10] = graphics ? (m.kind == ModeKind::Packed8 ? 0x41 : 0x01) : 0x0C;
    s.attr[0x11] = 0;
    s.attr[0x12] = 0x0F;
    s.attr_data_next = false;
    s.dac = vga_default_dac(m);
    s.pel_mask = 0xFF;
    // Both DAC positions restart at entry 0, component 0.
    s.dac_write_index = s.dac_write_part = s.dac_read_index = s.dac_read_part = 0;
    // Every bank register back to bank 0.
    s.tseng_segment = 0;
    // Clears only the bits vga_bank_base reads: E1h keeps ATI B2h bits 0 and 5 to 7, and F0h keeps
    // SR F6h bits 4 to 7. A Trident value of 02h XOR 2 gives bank 0.
    s.ati[0xB2] &= 0xE1;
    s.gr[0x09] = 0;
    s.trident_bank = 0x02;
    s.seq[0xF6] &= 0xF0;
    s.seq[0xF9] = 0;
    s.crtc[0x0C] = s.crtc[0x0D] = s.crtc[0x0E] = s.crtc[0x0F] = 0;
}

}  // namespace

VgaState* vga_state() { return g_vga; }

// Shared with other devices so that their last_touch values can be compared to tell which was
// touched more recently.
uint64_t emu_touch_sequence() { return ++g_touch_seq; }

// The checks run in this order: no adapter, then HiColor (only with a chipset), then the EGA
// filter, then the standard table, then the chipset's table. Example: 62h is 640x480 on an ATI but
// 1024x768 on a Trident.
const VideoMode* vga_find_mode(uint8_t number, bool hicolor) {
    if (!g_vga) return nullptr;
    const VideoConfig& c = g_vga->cfg;
    if (c.kind == AdapterKind::None) return nullptr;
    // A HiColor mode needs a chipset's bank register to reach its memory.
    if (hicolor) return c.chipset == Chipset::None ? nullptr : find_in(kHiColorModes, number);
    if (c.kind == AdapterKind::Ega) return ega_knows(c, number) ? find_in(kStandardModes, number) : nullptr;
    if (const VideoMode* m = find_in(kStandardModes, number)) return m;
    switch (c.chipset) {
        case Chipset::Et3000: return find_in(kEt3000Modes, number);
        case Chipset::Et4000: return find_in(kEt4000Modes, number);
        case Chipset::Ati: return find_in(kAtiModes, number);
        case Chipset::Paradise: return find_in(kParadiseModes, number);
        case Chipset::Trident: return find_in(kTridentModes, number);
        case Chipset::Video7: return find_in(kVideo7Modes, number);
        case Chipset::None: break;
    }
    return nullptr;
}

// Planar modes count four planes of one bit per pixel: 640x480 needs 38400 x 4 = 153600 bytes.
// HiColor at 800x600 needs 960000 bytes, more than 512 KB.
uint32_t vga_mode_bytes(const VideoMode& m) {
    switch (m.kind) {
        case ModeKind::Text: return 0x8000;
        case ModeKind::Planar: return uint32_t(m.width) * m.height / 8 * 4;
        case ModeKind::Packed8: return uint32_t(m.width) * m.height;
        case ModeKind::HiColor15: return uint32_t(m.width) * m.height * 2;
    }
    return 0;
}

std::array<uint8_t, 768> vga_default_dac(const VideoMode& m) {
    std::array<uint8_t, 768> d{};
    if (m.kind == ModeKind::Packed8 || m.kind == ModeKind::HiColor15)
        fill_256_default(d);
    else
        fill_64_default(d);
    return d;
}

// Planar modes always show base 0. So does mode 13h, except on Tseng chips. Video Seven example:
// SR F6h = 01h, Misc bit 5 set and SR F9h bit 0 set give (1 << 2) | (1 << 1) | 1 = 7, so base
// 70000h. Paradise GR09 = 10h gives 10000h.
uint32_t vga_bank_base() {
    if (!g_vga || !g_vga->window_mapped) return 0;
    const VgaState& s = *g_vga;
    const VideoMode& m = s.mode;
    bool tseng = s.cfg.chipset == Chipset::Et3000 || s.cfg.chipset == Chipset::Et4000;
    if (m.kind == ModeKind::Planar) return 0;
    if (m.number == 0x13 && m.kind == ModeKind::Packed8 && !tseng) return 0;
    switch (s.cfg.chipset) {
        case Chipset::Et3000: return uint32_t(s.tseng_segment & 0x07) << 16;
        case Chipset::Et4000: return uint32_t(s.tseng_segment & 0x0F) << 16;
        case Chipset::Ati: return uint32_t((s.ati[0xB2] >> 1) & 0x0F) << 16;
        case Chipset::Paradise: return uint32_t(s.gr[0x09]) << 12;
        case Chipset::Trident: return uint32_t(s.trident_bank ^ 0x02) << 16;
        case Chipset::Video7: {
            uint32_t b = ((s.seq[0xF6] & 3u) << 2) | (((s.misc >> 5) & 1u) << 1) | (s.seq[0xF9] & 1u);
            return b << 16;
        }
        case Chipset::None: break;
    }
    return 0;
}

// Writing the same bank again copies nothing and counts nothing. The save has to come before the
// load, because the load overwrites the window.
void vga_bank_changed() {
    if (!g_vga || !g_vga->window_mapped) return;
    uint32_t base = vga_bank_base();
    if (base == g_vga->window_base) return;
    save_window();
    load_window(base);
    g_vga->bank_switches++;
    g_vga->touched = true;
    g_vga->last_touch = emu_touch_sequence();
    screen_hook_activity();
}

void vga_sync() { save_window(); }

void vga_note_touch() {
    if (!g_vga) return;
    g_vga->touched = true;
    g_vga->last_touch = emu_touch_sequence();
    screen_hook_activity();
}

// The lookup and size check come before any change, so a false return leaves every state alone.
// The window is saved first so the old bank reaches video memory. s.mode has to be set before
// load_window, because vga_bank_base reads it.
bool vga_device_set_mode(uint8_t number, bool hicolor, bool keep_memory) {
    const VideoMode* m = vga_find_mode(number, hicolor);
    if (!m) return false;
    VgaState& s = *g_vga;
    if (vga_mode_bytes(*m) > s.vram.size()) return false;
    // What was on the screen goes to the log before it is wiped.
    screen_hook_before_wipe();
    save_window();
    if (!keep_memory) {
        // vram_zero skips refilling memory that is already all zero.
        if (!s.vram_zero) std::fill(s.vram.begin(), s.vram.end(), 0);
        s.vram_zero = true;
        if (m->kind == ModeKind::Text) {
            uint8_t* text = real_mem() + (m->mono ? 0xB0000 : 0xB8000);
            // Fills all 16384 cells with a space (20h) and attribute 07h.
            for (uint32_t i = 0; i < 0x8000; i += 2) text[i] = 0x20, text[i + 1] = 0x07;
        }
    }
    s.mode = *m;
    s.page = 0;
    reset_registers(*m, hicolor);
    s.window_mapped = m->kind != ModeKind::Text;
    if (s.window_mapped)
        load_window(vga_bank_base());
    else
        s.window_base = s.window_present = 0;
    claim_windows();
    s.mode_sets++;
    s.touched = false;
    s.dac_loaded = false;
    screen_hook_activity();
    return true;
}

// Teardown runs in this order: ports, watch and memory claim, then the state they point at.
// Installing claims no memory and maps no window, so touch_window does nothing until the first
// mode set.
void vga_install() {
    for (int id : g_port_ids) bus_detach(id);
    g_port_ids.clear();
    if (g_watch_id) bus_unwatch_memory(g_watch_id);
    g_watch_id = 0;
    bus_release_memory("vga");
    delete g_vga;
    g_vga = nullptr;
    g_installed = true;
    VideoConfig cfg = video_config_current();
    if (cfg.kind == AdapterKind::None) return;
    g_vga = new VgaState();
    g_vga->cfg = cfg;
    // Sized from vram_kb: 512 gives 524288 bytes.
    g_vga->vram.resize(size_t(cfg.vram_kb) * 1024);  // zero, see ZeroedAllocator
    g_vga->misc = cfg.mono ? 0x42 : 0x43;
    g_port_ids = vga_attach_ports(*g_vga);
    g_watch_id = bus_watch_memory(VGA_WINDOW, VGA_WINDOW_SIZE, touch_window, nullptr);
}

bool vga_installed() { return g_installed; }
