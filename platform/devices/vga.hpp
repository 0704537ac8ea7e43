// The emulated display adapter: an EGA, a plain VGA, or a VGA with one of the Super VGA
// chipsets, as video memory behind a 64 KB window at A000h, the registers that programs
// probe and program (sequencer, graphics controller, CRT controller, attribute controller,
// DAC, and each chipset's own extension and bank registers), and the mode logic that the
// video BIOS (interrupt 10h, platform/bios/video) drives.
//
// The window is ordinary memory: a program copies rows into A000:xxxx with plain memory
// copies. Whenever the effective bank changes (a bank register write, a mode set) the window
// is written back to video memory at the old bank and loaded from the new one. The part of a
// bank that lies beyond the fitted memory reads FFh every time a program takes a pointer into
// the window, and what is stored there is dropped.
//
// Effective bank base by chipset, in packed 256-colour and HiColor modes:
//   ET3000, ET4000  write bank of port 3CDh x 64 KB (also in mode 13h)
//   ATI             extended register B2h bits 1-4 x 64 KB
//   Paradise        GR09 x 4 KB
//   Trident         (SR0E XOR 2) x 64 KB, SR0E as seen in the chip's new mode
//   Video Seven     ((SR F6h bits 0-1) << 2 | Misc bit 5 << 1 | SR F9h bit 0) x 64 KB
//   otherwise       0
// A bank register write that gives a read bank other than the write bank is counted
// (`bank_splits`); reads always come from the write bank.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "platform/devices/video_config.hpp"
#include "platform/host_pages.hpp"

enum class ModeKind : uint8_t { Text, Planar, Packed8, HiColor15 };

struct VideoMode {
    uint8_t number;
    ModeKind kind;
    uint16_t width, height;  // pixels (a text mode: its character cells x 8 by x 16)
    uint8_t columns;
    bool mono;
};

constexpr uint32_t VGA_WINDOW = 0xA0000;
constexpr uint32_t VGA_WINDOW_SIZE = 0x10000;

struct VgaState {
    VideoConfig cfg;
    std::vector<uint8_t, ZeroedAllocator<uint8_t>> vram;  // zero until drawn on
    bool vram_zero = true;  // nothing has been written to vram since it was last cleared

    // The mode on the screen.
    VideoMode mode{};
    uint8_t page = 0;

    // Registers.
    uint8_t misc = 0x67;
    uint8_t seq_index = 0, gr_index = 0, crtc_index = 0;
    std::array<uint8_t, 256> seq{}, gr{}, crtc{};
    uint8_t attr_index = 0;
    bool attr_data_next = false;
    std::array<uint8_t, 21> attr{};
    uint8_t status_toggle = 0;
    // DAC: 256 entries of 6-bit R, G, B; separate read and write positions.
    std::array<uint8_t, 768> dac{};
    uint8_t pel_mask = 0xFF;
    uint8_t dac_write_index = 0, dac_write_part = 0;
    uint8_t dac_read_index = 0, dac_read_part = 0;
    uint8_t dac_state = 0;  // what port 3C7h reads: 0 after a read index, 3 after a write index
    // Chipset registers.
    uint8_t tseng_segment = 0;               // port 3CDh
    std::vector<uint16_t> tseng_key_writes;  // port << 8 | value, for 3BFh and 3D8h/3B8h
    bool v7_unlocked = false;
    bool trident_new_mode = false;
    uint8_t trident_bank = 0x02;  // SR0E of the new mode
    uint8_t trident_old_0e = 0;
    uint8_t ati_index = 0;
    std::array<uint8_t, 256> ati{};

    // The window.
    bool window_mapped = false;   // a graphics mode owns A000h
    uint32_t window_base = 0;     // video memory offset shown at A000:0000
    uint32_t window_present = 0;  // bytes of the window that lie inside the memory

    // For tests and the screen.
    uint64_t bank_switches = 0;  // effective bank changes
    uint64_t bank_splits = 0;    // bank writes giving different read and write banks
    uint64_t mode_sets = 0;
    bool touched = false;     // the program looked into the window since the last log
    bool dac_loaded = false;  // the DAC was written since the last mode set
    uint64_t last_touch = 0;  // sequence number of the last touch (which device is newer)
};

// Built and attached from the settings (emu_machine_init); again after emu_video_default.
void vga_install();
bool vga_installed();
// The adapter's state; null when there is no adapter.
VgaState* vga_state();

// The modes the adapter knows, and the one with this number (null: unknown here).
const VideoMode* vga_find_mode(uint8_t number, bool hicolor);
// Bytes of video memory a mode needs.
uint32_t vga_mode_bytes(const VideoMode& m);
// Sets a mode: false (nothing changed) when the adapter does not know it or its memory cannot
// hold it. Clears the memory unless `keep_memory`, resets the DAC, the attribute palette and
// the bank registers, and remaps the window.
bool vga_device_set_mode(uint8_t number, bool hicolor, bool keep_memory);
// The DAC contents a mode set loads.
std::array<uint8_t, 768> vga_default_dac(const VideoMode& m);

// Writes the window back into video memory (before the memory is looked at from outside).
void vga_sync();
// The effective bank base of the chipset's registers as they stand (bytes).
uint32_t vga_bank_base();
// Called after a write to any register that takes part in bank selection.
void vga_bank_changed();
// The program touched the window (real_ptr inside A000h while a graphics mode is on).
void vga_note_touch();
uint64_t emu_touch_sequence();
