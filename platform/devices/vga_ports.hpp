// The adapter's I/O ports. What answers:
//
//  3C2h write, 3CCh read   Miscellaneous Output: bit 0 puts the CRT controller at 3D4h
//                          (else 3B4h); bit 5 is the Video Seven's bank bit 1
//  3C4h/3C5h               sequencer, index readable; standard registers 00h-04h, and
//                          SR06h  Video Seven lock: EAh unlocks, any other value locks;
//                                 reads 1 unlocked, 0 locked
//                          SR0Bh  Trident: a read gives the chip version and selects the
//                                 new-mode registers, a write selects the old ones
//                          SR0Eh  Trident bank (new mode)
//                          SR F6h, F9h and the rest of 80h-FFh  Video Seven, ignored
//                                 while locked
//  3CEh/3CFh               graphics controller, index readable; standard 00h-08h, and on a
//                          Paradise GR09h (bank, 4 KB units), GR0Ah, GR0Bh (memory: bit 7
//                          set for 512 KB, bits 7-6 set for 1 MB), GR0Ch-0Eh, ignored or
//                          read as 00h while locked, and GR0Fh (lock: low 3 bits 5 unlock;
//                          reads back what was written)
//  3D4h/3D5h (3B4h/3B5h)   CRT controller, index readable; standard 00h-18h, and
//                          ET4000 CR33h (low 4 bits writable), CR37h (memory: 09h 256 KB,
//                          0Ah 512 KB, 0Bh 1 MB), CR32h-36h stored;
//                          Trident CR1Fh (memory: bits 0-1 = KB / 256 - 1)
//  3DAh (3BAh)             input status; a read resets the attribute flip-flop
//  3C0h/3C1h               attribute controller (index/data through the flip-flop)
//  3C6h-3C9h               DAC: pixel mask, read index (3C7h reads 3 after a read index
//                          and 0 after a write index), write index (readable), data: six
//                          bits, red, green, blue, then the next entry
//  3CDh                    Tseng segment select: ET3000 write bank bits 0-2, read bank bits
//                          3-5; ET4000 write bank bits 0-3, read bank bits 4-7
//  3BFh, 3D8h/3B8h         Tseng extension key: writes are recorded only
//  ATI port, port + 1      ATI extended registers (index, data), the port named at
//                          C000:0010: BBh (bit 5 set), B0h, A7h, B2h (bank in bits 1-4)
//
// Registers that a chip does not have read 00h and ignore writes; ports nothing decodes read
// FFh. An EGA's registers are write-only except the CRT controller's 0Ch-11h, and it has no
// DAC, no 3CCh and no chipset ports.
#pragma once
#include <vector>

#include "platform/devices/vga.hpp"

// Attaches the adapter's ports to the bus; returns the attachment ids.
std::vector<int> vga_attach_ports(VgaState& s);
