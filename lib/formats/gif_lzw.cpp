/*
 * Encodes a picture as GIF LZW data. gif_lzw_compress reads each row top first, widens it to a
 * byte a pixel and feeds it to gif_lzw_pixels. gif_lzw_pixels looks up prefix-plus-pixel strings
 * in the caller's hash and code tables and passes each finished string's code to gif_put_code,
 * which packs codes low bit first into counted sub-blocks. Every step shares the one library-wide
 * gif_enc, so one encode runs at a time. gif_lzw_begin must precede any pixels and gif_lzw_end
 * follow the last.
 */
#include "lib/formats/gif_lzw.hpp"

#include <algorithm>

#include "lib/buffer/pixel_convert.hpp"
#include "lib/buffer/status.hpp"
#include "lib/buffer/util.hpp"
#include "lib/formats/write_io.hpp"

// Write failures collect in its write_status rather than being returned.
LzwEncodeState gif_enc;

namespace {

constexpr int16_t kHashShift = 4;  // 8 minus the doublings of 5003 that stay below 65536

// Reads picture row k (from the top) and widens it to one byte per pixel.
int16_t load_row(VBuf* v, uint8_t* row, int32_t k) {
    // write_buffer_row maps picture row k to the buffer's row for its orientation.
    int16_t rc = write_read_row(v, row, write_buffer_row(v, k, true));
    if (rc != 1) return rc;
    // Widening happens in place, so the row buffer must hold max(row_bytes, width) bytes.
    if (v->bits < 8) row_bits_convert(row, 8, v->bits, v->width);
    return 1;
}

}  // namespace

void gif_lzw_reset(int16_t file) {
    gif_enc = LzwEncodeState{};
    gif_enc.file = file;
}

void gif_block_reset() { gif_enc.block_count = 0; }

void gif_block_flush() {
    if (gif_enc.block_count == 0) return;
    uint8_t count = static_cast<uint8_t>(gif_enc.block_count);
    // A sub-block is its byte count followed by that many bytes; a failed write is noted in
    // write_status and the block is dropped.
    if (write_block(gif_enc.file, &count, 1) != 1 || write_block(gif_enc.file, gif_enc.block, count) != 1)
        gif_enc.write_status = ERR_WRITE;
    gif_enc.block_count = 0;
}

void gif_block_put(uint8_t byte) {
    gif_enc.block[gif_enc.block_count++] = byte;
    if (gif_enc.block_count >= GIF_BLOCK_BYTES) gif_block_flush();
}

void gif_put_code(int32_t code) {
    LzwEncodeState& s = gif_enc;
    // Keeps only the bits not yet written; with acc_bits 0 the mask is 0 and the accumulator
    // starts afresh.
    s.acc &= (uint32_t(1) << s.acc_bits) - 1;
    if (s.acc_bits > 0)
        s.acc |= uint32_t(code) << s.acc_bits;
    else
        s.acc = uint32_t(code);
    s.acc_bits = static_cast<int16_t>(s.acc_bits + s.n_bits);
    while (s.acc_bits >= 8) {
        gif_block_put(static_cast<uint8_t>(s.acc & 0xFF));
        s.acc >>= 8;
        s.acc_bits = static_cast<int16_t>(s.acc_bits - 8);
    }
    // The new width applies from the next code on.
    if (s.free_code > s.maxcode || s.clear_mark) {
        if (s.clear_mark) {
            s.n_bits = s.init_bits;
            s.maxcode = (int32_t(1) << s.n_bits) - 1;
            s.clear_mark = 0;
        } else {
            ++s.n_bits;
            s.maxcode = s.n_bits == 12 ? GIF_MAX_CODES : (int32_t(1) << s.n_bits) - 1;
        }
    }
    if (code == s.end_code) {
        // The end code drains the last partial byte, padded with zero bits, then sends the final
        // sub-block.
        while (s.acc_bits > 0) {
            gif_block_put(static_cast<uint8_t>(s.acc & 0xFF));
            s.acc >>= 8;
            s.acc_bits = static_cast<int16_t>(s.acc_bits - 8);
        }
        gif_block_flush();
    }
}

void gif_clear_hash(int32_t slots, int32_t* hash) { std::fill(hash, hash + slots, int32_t(-1)); }

void gif_clear_block(int32_t* hash) {
    gif_clear_hash(GIF_HASH_SLOTS, hash);
    gif_enc.free_code = gif_enc.clear_code + 2;
    gif_enc.clear_mark = 1;
    gif_put_code(gif_enc.clear_code);
}

void gif_lzw_begin(int16_t init_bits, int16_t file, int32_t* hash, uint16_t* codes) {
    LzwEncodeState& s = gif_enc;
    s.file = file;
    s.init_bits = init_bits;
    s.n_bits = init_bits;
    s.maxcode = (int32_t(1) << init_bits) - 1;
    // Example: init_bits 9 gives clear code 256, end code 257 and first free code 258.
    s.clear_code = static_cast<int16_t>(1 << (init_bits - 1));
    s.end_code = static_cast<int16_t>(s.clear_code + 1);
    s.free_code = s.clear_code + 2;
    s.clear_mark = 0;
    s.acc = 0;
    s.acc_bits = 0;
    s.hash = hash;
    s.codes = codes;
    // -1 marks that no string is pending yet.
    s.prefix = -1;
    gif_clear_hash(GIF_HASH_SLOTS, hash);
    gif_put_code(s.clear_code);
}

void gif_lzw_pixels(const uint8_t* px, int32_t n) {
    LzwEncodeState& s = gif_enc;
    if (n <= 0) return;
    int32_t* hash = s.hash;
    uint16_t* codes = s.codes;
    int32_t x = 0;
    int32_t prefix = s.prefix;
    // The pending string is kept between calls, so strings run on across row ends.
    if (prefix < 0) prefix = px[x++];
    for (; x < n; ++x) {
        int32_t c = px[x];
        // key packs pixel and prefix into one value; i is the first slot probed.
        int32_t key = (c << 12) + prefix;
        int32_t i = (c << kHashShift) ^ prefix;
        if (hash[i] == key) {
            prefix = codes[i];
            continue;
        }
        if (hash[i] >= 0) {
            // Collisions probe backwards by a step of slots minus i, wrapping past zero.
            int32_t step = i == 0 ? 1 : GIF_HASH_SLOTS - i;
            bool found = false;
            do {
                i -= step;
                if (i < 0) i += GIF_HASH_SLOTS;
                if (hash[i] == key) {
                    found = true;
                    break;
                }
            } while (hash[i] > 0);
            if (found) {
                prefix = codes[i];
                continue;
            }
        }
        // No entry for prefix plus c: the prefix's code goes out and c starts a new string. While
        // codes stay below code_limit, the empty slot i gets the new code; otherwise the table is
        // cleared and a clear code sent.
        gif_put_code(prefix);
        prefix = c;
        if (s.free_code < s.code_limit) {
            codes[i] = static_cast<uint16_t>(s.free_code++);
            hash[i] = key;
        } else {
            gif_clear_block(hash);
        }
    }
    s.prefix = prefix;
}

void gif_lzw_end() {
    LzwEncodeState& s = gif_enc;
    // Skipped when no pixel was ever fed.
    if (s.prefix >= 0) gif_put_code(s.prefix);
    gif_put_code(s.end_code);
}

int16_t gif_lzw_compress(int16_t init_bits, int16_t file, VBuf* v, int32_t* hash, uint16_t* codes) {
    // The buffer holds a whole stored row as well as the widened one.
    uint32_t row_size = static_cast<uint32_t>(std::max<int32_t>(v->row_bytes, v->width)) + 2;
    auto* row = static_cast<uint8_t*>(far_alloc(row_size));
    if (!row) return ERR_NO_MEMORY;
    for (int32_t k = 0; k < v->height; ++k) {
        int16_t rc = load_row(v, row, k);
        // A failed row returns its code with no end code written.
        if (rc != 1) {
            far_free(row);
            return rc;
        }
        // the codes start once the first row is in hand
        if (k == 0) gif_lzw_begin(init_bits, file, hash, codes);
        gif_lzw_pixels(row, v->width);
    }
    gif_lzw_end();
    far_free(row);
    return 1;
}
