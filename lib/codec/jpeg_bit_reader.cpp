#include "lib/codec/jpeg_bit_reader.hpp"

#include "lib/buffer/wrap16.hpp"
#include "lib/codec/codec_params.hpp"
#include "lib/codec/jpeg_input.hpp"

BitReader jpeg_bits;
int16_t dc_predictors[6];

namespace {

enum { GO_ON = 0, STOP = 1 };

// The next chunk of the input for the bit reader. A chunk of no bytes is the end of the data.
int16_t next_buffer() {
    BitReader& b = jpeg_bits;
    uint8_t* chunk = nullptr;
    uint16_t count = 0, end = 0;
    int16_t status = jpeg_read_input(&chunk, CODEC_NO_POSITION, &count, READ_CHUNK, &end);
    if (status != 0) return status;
    b.base = b.pos = chunk;
    b.end = chunk ? chunk + count : chunk;
    if (!chunk) count = 0;
    b.last_buffer = (end || count == 0) ? 1 : 0;
    return 0;
}

// Makes a byte available at the position: GO_ON, STOP at the end of the data, or an error.
int byte_available(int16_t* status) {
    BitReader& b = jpeg_bits;
    while (b.pos == b.end) {
        if (b.last_buffer) return STOP;
        *status = next_buffer();
        if (*status != 0) return STOP;
    }
    return GO_ON;
}

inline void push_byte(BitReader& b, uint8_t byte) {
    b.acc |= uint64_t(byte) << (56 - b.acc_bits);
    b.acc_bits = static_cast<uint16_t>(b.acc_bits + 8);
}

// Fills the buffer. Bytes of the current chunk are taken while there is room (an FF 00 pair
// gives FFh; FFh and another byte is a marker, where the reader stops with the position on the
// marker's code byte). Where the chunk ends, the next one is asked for only once no more than
// 32 bits are buffered, which is when a 32-bit window would need the next byte. 0 or the input
// reader's status.
int16_t refill() {
    BitReader& b = jpeg_bits;
    while (b.acc_bits <= 56 && !b.marker_seen) {
        if (b.end - b.pos >= 8) {
            // eight bytes at once when none of them is FFh: as many whole bytes as fit
            uint64_t v = (uint64_t(get_be32(b.pos)) << 32) | get_be32(b.pos + 4);
            uint64_t x = ~v;
            if (((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) == 0) {
                uint32_t n = (64u - b.acc_bits) / 8u;
                uint32_t filled = b.acc_bits + 8u * n;
                uint64_t add = v >> b.acc_bits;
                if (filled < 64) add &= ~(~uint64_t(0) >> filled);
                b.acc |= add;
                b.acc_bits = static_cast<uint16_t>(filled);
                b.pos += n;
                break;
            }
        }
        if (b.end - b.pos > 1) {
            uint8_t byte = *b.pos;
            if (byte != 0xFF) {
                push_byte(b, byte);
                ++b.pos;
                continue;
            }
            if (b.pos[1] == 0) {
                push_byte(b, 0xFF);
                b.pos += 2;
                continue;
            }
            b.marker_seen = 1;
            ++b.pos;
            break;
        }
        if (b.pos < b.end && *b.pos != 0xFF) {
            push_byte(b, *b.pos++);
            continue;
        }
        // The chunk ends here (or with FFh, whose partner lies beyond).
        if (b.pos == b.end && b.last_buffer) break;
        if (b.acc_bits > 32) break;
        int16_t status = 0;
        if (byte_available(&status) == STOP) return status;
        if (*b.pos != 0xFF) {
            push_byte(b, *b.pos++);
            continue;
        }
        ++b.pos;
        if (byte_available(&status) == STOP) return status;
        if (*b.pos != 0) {
            b.marker_seen = 1;
            break;
        }
        ++b.pos;
        push_byte(b, 0xFF);
    }
    return 0;
}

}  // namespace

int16_t jpeg_bits_refill() { return refill(); }

int16_t jpeg_skip_bits(uint16_t n) {
    BitReader& b = jpeg_bits;
    uint32_t bits = b.acc_bits;
    jpeg_bits_consume(b.acc, bits, n > 32 ? 32 : n);
    b.acc_bits = static_cast<uint16_t>(bits);
    int16_t status = b.acc_bits <= 32 ? refill() : 0;
    jpeg_bits_publish(b);
    return status;
}

int16_t jpeg_fill_input() {
    BitReader& b = jpeg_bits;
    b.last_buffer = 0;
    int16_t status = next_buffer();
    if (status != 0) return status;
    // A scan or tile with no bytes at all cannot be decoded; a short one can (a flat tile may
    // need only a byte or two).
    if (b.pos == b.end) return ERR_DATA_END;
    b.bits_left = 8;
    return 0;
}

int16_t jpeg_bits_start() {
    BitReader& b = jpeg_bits;
    b.marker_seen = 0;
    b.pending_ff = 0;
    b.bits_left = 8;
    b.window = 0;
    b.valid_bits = 0;
    b.acc = 0;
    b.acc_bits = 0;
    int16_t status = 0;
    for (;;) {
        if (byte_available(&status) == STOP) return status;
        if (*b.pos != 0xFF) break;
        ++b.pos;
        if (byte_available(&status) == STOP) return status;
        uint8_t second = *b.pos++;
        if (second == 0) {
            push_byte(b, 0xFF);
            break;
        }
        // a marker or a fill byte: look again
    }
    status = refill();
    jpeg_bits_publish(b);
    return status;
}

int16_t jpeg_read_marker_byte(uint16_t* out) {
    BitReader& b = jpeg_bits;
    int16_t status = 0;
    *out = 0;
    for (;;) {
        if (byte_available(&status) == STOP) return status;
        uint8_t byte = *b.pos++;
        b.bits_left = 8;
        if (byte != 0xFF) {
            *out = byte;
            return 0;
        }
    }
}

bool jpeg_bits_ended() {
    const BitReader& b = jpeg_bits;
    return b.acc_bits == 0 && (b.marker_seen || (b.last_buffer && b.pos == b.end));
}

void jpeg_reset_dc() {
    for (int16_t& p : dc_predictors) p = 0;
}
