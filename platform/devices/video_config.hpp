// What display adapter the emulated PC has, read from ZOLT_EMU_ADAPTER:
//
//   <kind>[:<KB>][,<option>=<value>]...
//
// kinds: none, ega, ega-mono, vga, et3000, et4000, ati, paradise, trident, video7
// KB:    video memory, 256, 512, 768 or 1024 (default 256 for ega and vga, 1024 for the
//        Super VGA chipsets); an et3000 takes 256 or 512 (default 512), as its bank register
//        reaches eight 64 KB banks
// options (numbers in hexadecimal unless said otherwise):
//   hicolor=0|1       HiColor DAC and its BIOS, all at once (default 1 on a Super VGA chipset;
//                     without a chipset the BIOS refuses its modes, having no banks to reach them)
//   hicolorbios=0|1   the BIOS's HiColor mode set (10F0h)
//   dactype=none|1|2  what the DAC type call (10F1h) answers; 1 is a HiColor DAC
//   dcc=NN            display combination code (default 08h, a VGA with a colour display)
//   switches=N        EGA switch settings, decimal (default 9)
//   trident=N         Trident chip version, decimal (default 3)
//   atiport=NNN       ATI extended register port (default 1CEh)
//   atirev=C          ATI revision character in the ROM (default 3)
//   atib0=NN, atia7=NN  ATI extended registers B0h and A7h (default 08h and 02h with a HiColor
//                     DAC, 00h without)
//   rom=TEXT          extra text in the video ROM, at C000:0200 (repeatable), to build adapters
//                     whose ROM says more than their chips do
//   mode=NN           the BIOS mode at power-on (default 03h, 07h on a monochrome EGA)
//
// Default: et4000:1024 with a HiColor DAC. A program may choose another default before the
// machine starts (emu_video_default in machine.hpp), which the setting still overrides.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

enum class AdapterKind : uint8_t { None, Ega, Vga };
enum class Chipset : uint8_t { None, Et3000, Et4000, Ati, Paradise, Trident, Video7 };

struct VideoConfig {
    AdapterKind kind = AdapterKind::Vga;
    Chipset chipset = Chipset::Et4000;
    uint32_t vram_kb = 1024;
    bool mono = false;  // a monochrome EGA (CRT controller at 3B4h, mode 07h)
    uint8_t dcc = 0x08;
    uint8_t switches = 9;
    uint8_t trident_version = 3;
    uint16_t ati_port = 0x1CE;
    char ati_rev = '3';
    uint8_t ati_b0 = 0x08, ati_a7 = 0x02;
    bool hicolor_bios = true;
    int dac_type = 1;  // 0: the call is not answered
    std::vector<std::string> rom_texts;
    uint8_t start_mode = 0x03;
};

// Reads a setting value; false (with a reason) when it cannot be read.
bool video_config_parse(const std::string& text, VideoConfig& out, std::string* why = nullptr);
// The configuration the machine is built with: ZOLT_EMU_ADAPTER, else the program's default,
// else et4000:1024.
VideoConfig video_config_current();
// A program's own default adapter (for example "none" in programs that never show a
// picture), read by the next video_config_current; emu_video_default (machine.hpp) also
// rebuilds a running adapter with it.
void video_config_set_default(const char* adapter);
