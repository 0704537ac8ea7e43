// The video BIOS (interrupt 10h) of the emulated adapter, its ROM at C000h and its fields of
// the BIOS data area (equipment byte at 0040:0010, mode at 0040:0049, columns at 0040:004A,
// page at 0040:0062, CRT controller port at 0040:0063).
//
// Functions and their registers (where the BIOS of the time names no register for a result,
// the choice made here is marked *):
//   00h     AL = mode (bit 7: keep memory). Sets it when the adapter knows it and its memory
//           holds it: memory cleared, DAC and attribute palette reset, bank registers back to
//           bank 0, the window remapped. Otherwise nothing changes.
//   05h     AL = page.
//   0Fh     AL = mode (the extended number after 6F05h or 10F0h), AH = columns, BH = page.
//   1009h   ES:DX (Regs::ptr) <- the 16 attribute palette registers and the overscan (17 bytes).
//   1A00h   VGA: AL = 1Ah, BL = display combination code, BH = 0. EGA: nothing.
//   12h     BL = 10h, EGA information: BH = 0 colour / 1 monochrome, BL = memory (0-3, in
//           64 KB steps), CH = 0 feature bits, CL = switch settings.
//   10F0h*  HiColor mode set, BL = 2Eh (640 x 480) or 30h (800 x 600): AL = 10h, AH = 00h when
//           set, 01h when the memory cannot hold it (or another number). Without a HiColor
//           BIOS: nothing.
//   10F1h*  DAC type: AL = 10h, BL = type (1 is a HiColor DAC). Without one: nothing.
//   6F00h*  Video Seven installation check: BX = 5637h ("V7").
//   6F05h*  Video Seven mode set, BL = mode (the extended modes 66h-69h are set only this way).
//   6F07h*  Video Seven memory: AH = memory in 256 KB units with bit 7 set (video RAM), AL = 0.
// A function the adapter does not have leaves the registers as they were. Without an adapter
// nothing answers interrupt 10h.
//
// ROM (C000h, 32 KB): 55h AAh, the size byte 40h, and the texts by which the chipsets are known
// (ATI: the extended port word at 0010h, " 761295520" at 0030h, "31" at 0040h and the revision
// character at 0043h; Paradise: "VGA=" at 007Dh; Trident: "TRIDENT" at 0100h; Tseng: "Tseng" at
// 0100h), then the extra texts of the settings from 0200h.
#pragma once
#include <cstdint>

// Sets the vector, builds the ROM and the data area and puts the adapter in its power-on
// mode (called after vga_install).
void video_bios_install();
