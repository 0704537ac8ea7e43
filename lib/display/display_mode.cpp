/*
 * Picks, sets and prepares a Super VGA chipset mode for a wanted resolution, falling back to VGA
 * mode 13h. choice_for gives the detected chipset its candidate BIOS modes and size tests, and
 * choose ranks the candidates from the picked one downward. mode_choice walks them, setting each
 * through the BIOS when asked and recording refusals in display_state.bios_refused, then lets the
 * chipset routine prepare the mode. The kind of the mode that succeeds is written back to
 * display_state.display_mode.
 */
#include "lib/display/display_mode.hpp"

#include "lib/display/hicolor.hpp"
#include "lib/display/svga_chipset.hpp"
#include "lib/display/svga_detect.hpp"
#include "lib/display/vga_bios.hpp"
#include "platform/bios/interrupt.hpp"

namespace {

// A chipset's mode choice. 0: no such mode or test.
struct ModeChoice {
    // choose tries these in the order extra, large, default, low; any may be 0 for none.
    uint8_t low, def, large, extra;
    int16_t small_w, small_h;  // the small test: W < small_w and H < small_h (0: none)
    bool large_test;           // the large test: W > 650 or H > 490
    int16_t extra_w, extra_h;  // the extra test: W > extra_w or H > extra_h
};

const ModeChoice* choice_for(int16_t chipset) {
    static const ModeChoice et3000{0x2D, 0x2E, 0, 0x30, 650, 360, false, 730, 522};
    static const ModeChoice ati{0x61, 0x62, 0x63, 0, 650, 410, true, 0, 0};
    static const ModeChoice video7{0x66, 0x67, 0x69, 0x69, 650, 410, true, 730, 550};
    static const ModeChoice paradise{0x5E, 0x5F, 0, 0, 650, 410, false, 0, 0};
    static const ModeChoice trident{0x5C, 0x5D, 0x5E, 0, 650, 410, true, 0, 0};
    static const ModeChoice et4000{0x2F, 0x2E, 0x30, 0x38, 0, 0, true, 810, 610};
    switch (chipset) {
        case CHIPSET_ET3000: return &et3000;
        case CHIPSET_ATI: return &ati;
        case CHIPSET_VIDEO7: return &video7;
        case CHIPSET_PARADISE: return &paradise;
        case CHIPSET_TRIDENT: return &trident;
        case CHIPSET_ET4000: return &et4000;
        default: return nullptr;
    }
}

// The kind a chipset mode stands for.
int16_t kind_of(int16_t chipset, uint8_t mode) {
    switch (chipset) {
        // Modes not named fall to the last kind, e.g. Video Seven 0x69 gives 3 (800 x 600).
        case CHIPSET_ET3000: return mode == 0x2D ? 1 : mode == 0x30 ? 3 : 2;
        case CHIPSET_ATI: return mode == 0x61 ? 1 : mode == 0x62 ? 2 : 3;
        case CHIPSET_VIDEO7: return mode == 0x66 ? 1 : mode == 0x67 ? 2 : 3;
        case CHIPSET_PARADISE: return mode == 0x5E ? 1 : 2;
        case CHIPSET_TRIDENT: return mode == 0x5C ? 1 : mode == 0x5D ? 2 : 3;
        case CHIPSET_ET4000: return mode == 0x2E ? 2 : mode == 0x38 ? 4 : 3;
        default: return 0;
    }
}

int16_t chipset_setup(int16_t chipset, uint8_t mode, int16_t* w, int16_t* h) {
    switch (chipset) {
        case CHIPSET_TRIDENT: return trident_setup(mode, w, h);
        case CHIPSET_ATI: return ati_setup(mode, w, h);
        case CHIPSET_VIDEO7: return video7_setup(mode, w, h);
        case CHIPSET_PARADISE: return paradise_setup(mode, w, h);
        case CHIPSET_ET3000:
        case CHIPSET_ET4000: return tseng_setup(mode, w, h);
        // -13 for a chipset without a set-up routine, which mode_choice treats as a failed
        // candidate.
        default: return -13;
    }
}

// The chipset's mode for a wanted size; the candidates after it, smaller ones, are tried in
// turn when the BIOS or the set-up refuses it.
int choose(const ModeChoice& c, int16_t w, int16_t h, int16_t max_w, int16_t max_h, uint8_t out[4]) {
    uint8_t mode;
    // With 256 KB or less the low mode is taken whatever the size.
    if (display_state.screen_memory_kb <= 256) {
        mode = c.low;
    } else {
        mode = c.def;
        // The large and extra tests apply only when the wanted size fits the current kind's size;
        // the small test does not need that.
        bool fits = w <= max_w && h <= max_h;
        if (c.small_w && w < c.small_w && h < c.small_h) mode = c.low;
        if (c.large_test && (w > 650 || h > 490) && fits) mode = c.large;
        if (c.extra && (w > c.extra_w || h > c.extra_h) && fits) mode = c.extra;
    }
    // Candidates run from the chosen mode down this order, skipping zeros and duplicates: Video
    // Seven at 512 KB with 800 x 600 wanted and fitting picks 0x69 and gives 0x69, 0x67, 0x66 (n =
    // 3); an ET3000 at 256 KB gives only 0x2D.
    const uint8_t order[4] = {c.extra, c.large, c.def, c.low};
    int n = 0, k = 0;
    while (k < 4 && order[k] != mode) ++k;
    for (; k < 4; ++k) {
        if (!order[k]) continue;
        bool seen = false;
        for (int j = 0; j < n; ++j) seen = seen || out[j] == order[k];
        if (!seen) out[n++] = order[k];
    }
    return n;
}

int16_t set_chipset_mode(int16_t chipset, uint8_t mode) {
    // Video Seven modes go through the 6F05h call; success is judged by reading the current mode
    // back with 0Fh, a mismatch giving -14.
    if (chipset != CHIPSET_VIDEO7) return vga_set_bios_mode(mode);
    Regs r;
    r.ax = 0x6F05;
    r.bx = mode;
    int86(0x10, r);
    Regs q;
    q.ax = 0x0F00;
    int86(0x10, q);
    return q.al() == mode ? 0 : -14;
}

// The common steps of the set-up (set = true) and the query.
int16_t mode_choice(bool set, int16_t* access, int16_t* width, int16_t* height) {
    DisplayState& d = display_state;
    int16_t max_w = 0, max_h = 0;
    display_kind_size(d.display_mode, &max_w, &max_h);
    const SvgaInfo& info = svga_info();
    const ModeChoice* c = choice_for(info.chipset);
    // Both sides must exceed 320 x 200 to use the chipset; 640 x 200, say, goes straight to mode
    // 13h.
    if (c && *width > 320 && *height > 200) {
        uint8_t candidates[4];
        int n = choose(*c, *width, *height, max_w, max_h, candidates);
        for (int k = 0; k < n; ++k) {
            uint8_t mode = candidates[k];
            // A mode refused once is skipped until display_reset.
            if (d.bios_refused[mode]) continue;
            if (set) {
                if (set_chipset_mode(info.chipset, mode) == -14) {
                    d.bios_refused[mode] = 1;
                    continue;
                }
                d.hicolor_on = 0;
            }
            // The chipset set-up receives the wanted size clamped to the current kind's size; w
            // and h come back as the mode's resolution.
            int16_t w = *width < max_w ? *width : max_w;
            int16_t h = *height < max_h ? *height : max_h;
            if (chipset_setup(info.chipset, mode, &w, &h) == -13) continue;
            if (!set && d.hicolor_on) {
                // A HiColor mode on the screen: its own resolution, the chipset's banks.
                display_kind_size(d.display_mode, &w, &h);
            } else {
                // Records the kind of the mode actually chosen, which can differ from the kind
                // asked for.
                d.display_mode = kind_of(info.chipset, mode);
            }
            *width = w;
            *height = h;
            *access = SCREEN_BANKED;
            return 1;
        }
    }
    // Reached with no chipset, a size up to 320 x 200, or every candidate refused.
    if (info.vga_present) {
        if (set) {
            // a VGA always takes mode 13h
            (void)vga_set_bios_mode(0x13);
            d.hicolor_on = 0;
        }
        *width = 320;
        *height = 200;
        d.display_mode = DM_320X200;
        *access = SCREEN_LINEAR;
    } else if (info.ega_present) {
        *access = SCREEN_NONE;
    }
    return 1;
}

}  // namespace

int16_t vga_set_mode(int16_t kind) {
    DisplayState& d = display_state;
    int16_t bios_mode = 0, page = 0;
    vga_get_bios_mode(&bios_mode, &page);
    // Skips the whole set-up only when this kind's own 256-colour mode is on: BIOS mode 13h or
    // above and no HiColor mode.
    if (kind == d.display_mode && bios_mode >= 0x13 && !d.hicolor_on) return kind;
    (void)svga_info();  // detection before the first mode set of any kind
    d.display_mode = kind;
    d.hicolor_available = 0;
    // hicolor_usable may itself set the HiColor mode on its first try; svga_mode_setup below then
    // replaces it, and the && skips hicolor_present when unusable.
    if (kind == DM_640X480 || kind == DM_800X600)
        d.hicolor_available = (hicolor_usable(kind) == 1 && hicolor_present() == 1) ? 1 : 0;
    int16_t access = SCREEN_NONE, w = 0, h = 0;
    display_kind_size(kind, &w, &h);
    return svga_mode_setup(&access, &w, &h);
}

int16_t vga_reset_mode() {
    int16_t access = SCREEN_NONE, w = 0, h = 0;
    display_kind_size(display_state.display_mode, &w, &h);
    return svga_mode_setup(&access, &w, &h);
}

int16_t svga_mode_setup(int16_t* access, int16_t* width, int16_t* height) {
    return mode_choice(true, access, width, height);
}

int16_t svga_mode_query(int16_t* access, int16_t* width, int16_t* height) {
    return mode_choice(false, access, width, height);
}

// For example an ET4000 with more than 256 KB and kind DM_800X600 reports 800 x 600, its 1024 x
// 768 capped by the kind size.
int16_t svga_max_mode(int16_t* access, int16_t* width, int16_t* height) {
    const SvgaInfo& info = svga_info();
    if (info.chipset) {
        // Largest resolution by chipset: with 256 KB or less, and with more.
        struct Largest {
            int16_t small_w, small_h, w, h;
        };
        Largest l{640, 400, 800, 600};  // ATI, Video Seven, Trident
        if (info.chipset == CHIPSET_ET3000) l = {640, 350, 800, 600};
        if (info.chipset == CHIPSET_PARADISE) l = {640, 400, 640, 480};
        if (info.chipset == CHIPSET_ET4000) l = {640, 350, 1024, 768};
        bool small = display_state.screen_memory_kb <= 256;
        int16_t w = small ? l.small_w : l.w, h = small ? l.small_h : l.h;
        int16_t max_w = 0, max_h = 0;
        display_kind_size(display_state.display_mode, &max_w, &max_h);
        *width = w < max_w ? w : max_w;
        *height = h < max_h ? h : max_h;
        *access = SCREEN_BANKED;
    } else if (info.vga_present) {
        *width = 320;
        *height = 200;
        *access = SCREEN_LINEAR;
    } else if (info.ega_present) {
        *access = SCREEN_NONE;
    }
    return 1;
}

// Only affects later mode choices.
void vga_set_memory_kb(int16_t kb) { display_state.screen_memory_kb = kb; }
