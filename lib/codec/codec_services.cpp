/*
 * Backs a codec run with its file and memory services. dec_reset clears the decode options and
 * state and records the kind of input. mem_probe_free turns free memory into a budget;
 * dec_input_start takes the compressed-data buffer from that budget and points the record at
 * dec_read_cb; rows_alloc spends the rest on the band's row buffers. rows_free needs the block and
 * row counts from rows_alloc and the row count kept in g_table_rows, so both calls must work on
 * the same table.
 */
#include "lib/codec/codec_services.hpp"
#include "lib/codec/jpeg_keep.hpp"

#include "lib/buffer/util.hpp"
#include "lib/codec/codec_shared.hpp"
#include "lib/codec/zolt_format.hpp"
#include "lib/formats/detect.hpp"
#include "platform/dos/memory.hpp"

namespace {
constexpr uint32_t kTargaBudget = 4194304;
constexpr uint32_t kBlockMax = ROWS_BLOCK_MAX;
uint32_t g_table_rows = 0;  // entries of the row table that rows_alloc made
}  // namespace

int16_t dec_reset(const std::string& path) {
    codec_buffer = nullptr;
    codec_buffer_size = 0;
    decode_options = DecodeOptions{};
    decode_state = DecoderState{};
    jpeg_keep_reset();
    // Success is 1 here, not 0; the flags set for the own format and JPEG-in-TIFF are read later,
    // by dec_read_cb among others.
    switch (probe_file_type(path)) {
        case PROBE_ZOLT: decode_state.zolt_input = 1; return 1;
        case PROBE_JFIF: return 1;
        case PROBE_JTIF: decode_state.jtif_input = 1; return 1;
        default: return ERR_BAD_FORMAT;
    }
}

int16_t dec_read_cb(uint8_t** data, uint32_t position, uint16_t* count, uint16_t* end_flag) {
    *end_flag = 0;
    *data = codec_buffer;
    if (position != CODEC_NO_POSITION) {
        // Positions count from stream_start: with stream_start 1000, position 24 seeks to file
        // byte 1024. Sums above 0x7FFFFFFF are refused because the seek offset is a signed 32-bit
        // value.
        uint64_t at = uint64_t(decode_state.stream_start) + position;
        if (at > 0x7FFFFFFF || dos_seek(src_handle, static_cast<int32_t>(at), DOS_SEEK_SET) != static_cast<int32_t>(at))
            return ERR_READ;
    }
    uint16_t n = *count;
    if (n > codec_buffer_size) n = codec_buffer_size;
    uint16_t got = 0;
    if (n != 0 && codec_buffer) got = file_read(src_handle, codec_buffer, n);
    // Own-format bytes are descrambled in place, and only the bytes actually read.
    if (decode_state.zolt_input == 1) zolt_scramble(codec_buffer, got);
    *count = got;
    return 0;
}

uint32_t dec_write_rows(const uint8_t* buf, uint32_t count, uint32_t size, int16_t handle) {
    uint64_t total = uint64_t(count) * size;
    uint32_t done = 0;
    while (done < total) {
        // Each piece is at most 32768 bytes, so it fits the 16-bit count: 3 rows of 20000 bytes go
        // out as 32768, then 27232.
        uint16_t piece = static_cast<uint16_t>(total - done > 32768 ? 32768 : total - done);
        uint16_t w = file_write(handle, buf + done, piece);
        done += w;
        if (w != piece) break;
    }
    return done;
}

int16_t mem_probe_free(uint32_t* budget) {
    if (decode_options.targa_direct == 1) {
        *budget = kTargaBudget;
        return 0;
    }
    // The largest of 511 KB, 510 KB, ... 20 KB that can be had. Trying sizes that exceed what
    // is free at all would only fail, so the walk starts at the first that might fit.
    uint32_t start = 511;
    uint32_t free_kb = dos_mem_free_bytes() / 1024;
    if (free_kb < start) start = free_kb;
    // Each size is asked for as an allocation released at once would be; no block is taken.
    for (uint32_t kb = start; kb >= 20; --kb) {
        if (dos_alloc_would_fit(kb * 1024)) {
            *budget = kb * 1024 - 16384;
            return 0;
        }
    }
    return ERR_NO_MEMORY;
}

uint8_t* huge_alloc(uint32_t n) { return static_cast<uint8_t*>(dos_alloc(n)); }

void huge_free(void* p) { dos_free(p); }

int16_t rows_alloc(uint8_t*** table, const CodecParams* params, uint32_t* budget, uint16_t bits, uint16_t* blocks,
                   uint16_t* rows_per_block) {
    *blocks = 0;
    *rows_per_block = 0;
    *table = nullptr;
    uint32_t row_bytes = uint32_t(params->band_width) * (bits / 8);
    uint32_t band_height = params->band_height;
    // A row must fit one block, and a band must have rows.
    if (row_bytes == 0 || row_bytes > kBlockMax || band_height == 0) return ERR_NO_MEMORY;
    if (decode_options.targa_direct == 1) *budget = kTargaBudget;
    // A 640-pixel band at 24 bits has 1920-byte rows. A 100000-byte budget is cut to 65280, which
    // holds 65280 / 1920 = 34 rows, and that is then capped at the band height.
    uint32_t r = (*budget > kBlockMax ? kBlockMax : *budget) / row_bytes;
    if (r > band_height) r = band_height;
    decode_state.rows_single = 0;
    // With 7 or fewer rows to a block, each row gets its own buffer. r becomes 8, so this loop and
    // rows_free step through the rows in groups of 8.
    if (r <= 7) {
        decode_state.rows_single = 1;
        r = 8;
    }
    *rows_per_block = static_cast<uint16_t>(r);
    uint8_t** t = reinterpret_cast<uint8_t**>(huge_alloc(band_height * sizeof(uint8_t*)));
    if (!t) return ERR_NO_MEMORY;
    *table = t;
    g_table_rows = band_height;
    if (decode_options.targa_direct == 1) return 0;
    int16_t status = 0;
    for (uint32_t k = 0; k < band_height && status == 0; k += r) {
        uint32_t m = band_height - k < r ? band_height - k : r;
        if (decode_state.rows_single == 0) {
            uint8_t* b = huge_alloc(m * row_bytes);
            if (!b) {
                status = ERR_NO_MEMORY;
                break;
            }
            for (uint32_t j = 0; j < m; ++j) t[k + j] = b + j * row_bytes;
        } else {
            for (uint32_t j = 0; j < m; ++j) {
                t[k + j] = huge_alloc(row_bytes);
                if (!t[k + j]) {
                    status = ERR_NO_MEMORY;
                    break;
                }
            }
        }
        // In per-row mode the count also rises for a group that failed partway, so rows_free still
        // visits the rows of that group that got buffers.
        ++*blocks;
    }
    for (uint32_t k = 0; k < band_height; ++k)
        if (!t[k]) return ERR_ROW_BUFFERS;
    return status;
}

void rows_free(uint8_t** table, uint16_t blocks, uint16_t rows_per_block) {
    if (!table) return;
    uint32_t r = rows_per_block;
    for (uint32_t b = blocks; b-- > 0;) {
        uint32_t k = b * r;
        if (k >= g_table_rows) continue;
        if (decode_state.rows_single == 1) {
            for (uint32_t j = r; j-- > 0;) {
                if (k + j >= g_table_rows) continue;
                huge_free(table[k + j]);
                table[k + j] = nullptr;
            }
        } else {
            // In block mode a group's first row pointer is the block's base, so freeing it
            // releases the whole block.
            huge_free(table[k]);
            table[k] = nullptr;
        }
    }
    huge_free(table);
}

int16_t dec_input_start(uint32_t* budget, CodecParams* params) {
    codec_buffer_size = static_cast<uint16_t>(*budget / 4 < 65504 ? *budget / 4 : 65504);
    codec_buffer = huge_alloc(codec_buffer_size);
    if (!codec_buffer) return ERR_NO_MEMORY;
    *budget -= codec_buffer_size;
    // jpeg_params_init overwrites the whole record, so the callback and budget have to be set
    // after it.
    jpeg_params_init(params);
    params->read_fn = dec_read_cb;
    params->marker_fn = nullptr;
    params->memory_budget = *budget;
    return 0;
}
