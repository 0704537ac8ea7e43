// The bit reader of baseline JPEG data: the input reader's chunks with FF 00 unstuffing, markers
// and restart resynchronisation, and the DC predictors of the scan.
#pragma once
#include <cstdint>

// The bit reader. The bits ahead are kept in a 64-bit buffer (first bit in bit 63) filled a
// byte at a time; `window` is its first 32 bits, as the block decoder and the restart logic
// see them. Bytes are taken from the input reader's current chunk as far as the buffer holds
// them; the next chunk is asked for only when the 32-bit window reaches the chunk's end, so
// the input is read exactly when a byte-by-byte 32-bit reader would read it. At a marker or
// after the data the buffer fills with zero bits.
struct BitReader {
    uint32_t window = 0;
    uint16_t bits_left = 8;    // kept for the record's layout; the buffer holds whole bytes
    uint16_t pending_ff = 0;   // an FF 00 pair was stepped over; the next byte is FFh
    uint16_t marker_seen = 0;  // stopped at a marker; the position rests on its code byte
    uint8_t* pos = nullptr;
    uint8_t* end = nullptr;
    uint8_t* base = nullptr;
    uint16_t last_buffer = 0;  // the input reader reported the end of the data
    uint16_t valid_bits = 0;   // bits of the window that came from the data (32 until it stops)
    uint64_t acc = 0;          // the bits ahead, first bit in bit 63, zeros after acc_bits
    uint16_t acc_bits = 0;     // bits of acc that came from the data
};
extern BitReader jpeg_bits;
// DC predictors, one per component, 16-bit wrapping.
extern int16_t dc_predictors[6];

// Fills the buffer as far as it holds whole bytes (stopping at a marker): 0 or the input
// reader's status. The block decoder calls it once no more than 32 bits are buffered.
int16_t jpeg_bits_refill();
// Sets the window and its valid bits from the buffer.
inline void jpeg_bits_publish(BitReader& b) {
    b.window = static_cast<uint32_t>(b.acc >> 32);
    b.valid_bits = b.acc_bits < 32 ? b.acc_bits : 32;
}
// Drops n bits from the front of a buffer holding `bits` data bits.
inline void jpeg_bits_consume(uint64_t& acc, uint32_t& bits, uint32_t n) {
    acc <<= n;
    bits = bits > n ? bits - n : 0;
}

// Consumes n (1..32) bits and refills the window; after the data or at a marker the window
// fills with zero bits.
int16_t jpeg_skip_bits(uint16_t n);
// Takes the next chunk of the input for a scan or a tile: ERR_DATA_END when there is none.
int16_t jpeg_fill_input();
// (Re)starts the bit reader at the current position, stepping over markers and fill bytes.
int16_t jpeg_bits_start();
// Reads the code byte of the marker the bit reader stopped at (fill bytes FFh are passed
// over); 0 at the end of the data.
int16_t jpeg_read_marker_byte(uint16_t* out);
void jpeg_reset_dc();
// True when the window holds no more data bits and nothing more can be read before a marker.
bool jpeg_bits_ended();
