// One picture of what the emulated PC shows: the display adapter's screen in its current
// mode, or the TARGA board's frame buffer. Besides the device's own values (DAC indices with
// the 6-bit DAC, 15-bit HiColor words, board pixels) every frame with pixels carries them as
// 8-bit R, G, B, rows from the top of the picture down.
//
// Adapter: a 256-colour mode gives Indexed8 (video memory from offset 0, one byte a pixel,
// looked up in the DAC through the pixel mask); a HiColor mode gives Rgb15 (a little-endian
// word a pixel: red bits 10-14, green 5-9, blue 0-4); text modes and the 16-colour modes give
// Text or Planar with their size and no pixels (the programs' text goes to the real console).
// Board: its lines from the top of the picture (line 479, or 511 when the board is set to show
// 512 lines) down to line 0; Board8 grey, Board16 the 5-5-5 word, Board32 blue, green, red
// and a fourth byte (24- and 32-bit boards).
//
// Widening to 8 bits: a 6-bit DAC value v gives (v << 2) | (v >> 4), a 5-bit one
// (v << 3) | (v >> 2).
#pragma once
#include <array>
#include <cstdint>
#include <vector>

enum class FrameKind : uint8_t { None, Text, Planar, Indexed8, Rgb15, Board8, Board16, Board32 };
enum class FrameSource : uint8_t { Vga, Targa };

struct Frame {
    FrameKind kind = FrameKind::None;
    FrameSource source = FrameSource::Vga;
    int width = 0, height = 0;
    int bios_mode = -1;               // the adapter's mode number; -1 for the board
    std::vector<uint8_t> index;       // Indexed8 and Board8: a byte a pixel
    std::vector<uint16_t> words;      // Rgb15 and Board16: a word a pixel
    std::array<uint8_t, 768> dac6{};  // Indexed8: the DAC as it stood
    std::vector<uint8_t> rgb;         // width x height x 3, empty without pixels

    bool has_pixels() const { return !rgb.empty(); }
};

inline uint8_t widen6(uint8_t v) { return static_cast<uint8_t>(((v & 0x3F) << 2) | ((v & 0x3F) >> 4)); }
inline uint8_t widen5(uint8_t v) { return static_cast<uint8_t>(((v & 0x1F) << 3) | ((v & 0x1F) >> 2)); }

// The adapter's screen (kind None without an adapter) and the board's frame (None without a
// board). Both first write the devices' windows back into their memory.
Frame capture_vga();
Frame capture_targa();
// Whichever of the two a person would be looking at: the one drawn on last (a screen in a
// text mode has nothing to look at).
Frame capture_current();
