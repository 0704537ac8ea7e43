/*
 * Decodes TGA run-length pixel data from a file through one buffered input held in a single global
 * state, so only one decode can be open at a time. tga_rle_open resets that state and gets the
 * input buffer, tga_rle_read_row pulls bytes through next_byte and carries a packet's unfinished
 * pixels over to the next call, and tga_rle_close frees the buffer. Calls go open, reads, then
 * close.
 */
#include "lib/formats/tga_rle.hpp"

#include <cstring>

#include "lib/buffer/status.hpp"
#include "lib/buffer/util.hpp"

namespace {

// left, run and value outlive a call, so a packet that spans two rows resumes at the next row.
struct TgaRleState {
    int16_t file = 0;
    uint32_t bpp = 1;
    uint8_t* buf = nullptr;
    uint32_t size = 0;
    uint32_t end = 0;   // bytes the buffer holds
    uint32_t pos = 0;   // read cursor
    uint32_t left = 0;  // pixels left in the open packet
    bool run = false;
    bool ended = false;  // the file has no more bytes
    // The value of a run packet; four bytes are enough because bpp is clamped to 1..4.
    uint8_t value[4] = {};
};
TgaRleState g_rle;

// The next input byte, refilling the buffer; false when the data has ended.
bool next_byte(uint8_t* out) {
    TgaRleState& s = g_rle;
    if (s.pos >= s.end) {
        if (s.ended) return false;
        int32_t got = dos_read(s.file, s.buf, s.size);
        s.pos = 0;
        // A negative dos_read result counts as zero bytes, so a read error ends the data just as
        // end of file does.
        s.end = got > 0 ? static_cast<uint32_t>(got) : 0;
        if (s.end == 0) {
            s.ended = true;
            return false;
        }
    }
    *out = s.buf[s.pos++];
    return true;
}

}  // namespace

int16_t tga_rle_open(int16_t file, int16_t bytes_per_pixel) {
    // Closing first frees any buffer from an earlier open, which the reset below would otherwise
    // drop.
    tga_rle_close();
    TgaRleState& s = g_rle;
    s = TgaRleState{};
    // Sizes tried are 8192, 4096, ... down to 64; the first that allocates is kept.
    for (uint32_t size = 8192; size >= 64; size /= 2) {
        s.buf = static_cast<uint8_t*>(far_alloc(size));
        if (s.buf) {
            s.size = size;
            break;
        }
    }
    // A 64-byte buffer is got but released: if 8192 down to 128 all fail, the result is
    // ERR_NO_MEMORY.
    if (s.buf && s.size < 128) {
        far_free(s.buf);
        s.buf = nullptr;
        s.size = 0;
    }
    if (!s.buf) return ERR_NO_MEMORY;
    s.file = file;
    s.bpp = bytes_per_pixel < 1 ? 1 : bytes_per_pixel > 4 ? 4 : static_cast<uint32_t>(bytes_per_pixel);
    return 0;
}

uint32_t tga_rle_read_row(uint8_t* dst, uint32_t pixels) {
    TgaRleState& s = g_rle;
    uint32_t done = 0;
    if (s.buf) {
        while (done < pixels) {
            if (s.left == 0) {
                uint8_t head;
                if (!next_byte(&head)) break;
                // The high bit picks a run; the low seven bits plus one give the count, so 0x85 is
                // a run of 6 and 0x05 is 6 raw pixels.
                s.run = head & 0x80;
                s.left = (head & 0x7Fu) + 1;
                if (s.run) {
                    uint32_t k = 0;
                    for (; k < s.bpp && next_byte(&s.value[k]); ++k) {
                    }
                    // A run whose value is cut short yields no pixels and drops the packet.
                    if (k < s.bpp) {
                        s.left = 0;
                        break;
                    }
                }
            }
            // m stops at the row's end; what remains stays in s.left for the next row.
            uint32_t m = s.left < pixels - done ? s.left : pixels - done;
            uint8_t* out = dst + size_t(done) * s.bpp;
            if (s.run) {
                for (uint32_t i = 0; i < m; ++i) std::memcpy(out + size_t(i) * s.bpp, s.value, s.bpp);
                done += m;
                s.left -= m;
            } else {
                uint32_t bytes = m * s.bpp, got = 0;
                while (got < bytes) {
                    // With the buffer empty, one byte comes through next_byte, which refills it
                    // for the block copies that follow.
                    if (s.pos >= s.end) {
                        uint8_t b;
                        if (!next_byte(&b)) break;
                        out[got++] = b;
                        continue;
                    }
                    uint32_t take = s.end - s.pos;
                    if (take > bytes - got) take = bytes - got;
                    std::memcpy(out + got, s.buf + s.pos, take);
                    s.pos += take;
                    got += take;
                }
                // Only whole pixels count; bytes of a partial pixel are overwritten by the zero
                // fill below.
                uint32_t whole = got / s.bpp;
                done += whole;
                s.left -= whole;
                if (got < bytes) {
                    s.left = 0;
                    break;
                }
            }
        }
    }
    if (done < pixels) std::memset(dst + size_t(done) * s.bpp, 0, size_t(pixels - done) * s.bpp);
    return done;
}

void tga_rle_close() {
    if (g_rle.buf) far_free(g_rle.buf);
    // A null buf makes a second close do nothing and makes tga_rle_read_row return 0.
    g_rle.buf = nullptr;
    g_rle.size = 0;
}
