#include "apps/pack/compress_driver.hpp"

#include <cstring>
#include <new>

#include "apps/pack/board_regs.hpp"
#include "apps/pack/enc_front.hpp"
#include "lib/buffer/rowsrc.hpp"
#include "lib/buffer/util.hpp"
#include "lib/codec/codec_services.hpp"
#include "lib/codec/codec_shared.hpp"
#include "lib/codec/enc_write.hpp"
#include "lib/codec/quality.hpp"
#include "lib/codec/row_doubling.hpp"
#include "lib/codec/zolt_format.hpp"
#include "lib/formats/detect.hpp"
#include "lib/formats/tga_mirror.hpp"
#include "lib/formats/tga_rle.hpp"

namespace {

enum Road { ROAD_FILE, ROAD_RLE, ROAD_ROWS };

// Where the source rows come from, and how many bytes one of them takes in a band.
struct Source {
    Road road = ROAD_ROWS;
    int16_t handle = 0;
    uint32_t row_bytes = 0;
    uint16_t width = 0;
    uint16_t bytes_per_pixel = 0;
    bool mirror = false;  // a TGA file whose rows start at the right edge
};

bool read_stored_rows(const Source& s, uint8_t* dst, uint32_t n);

// n source rows back to back into dst, left to right. False when fewer were read; what was
// not read is zero.
bool read_rows(const Source& s, uint8_t* dst, uint32_t n) {
    if (!read_stored_rows(s, dst, n)) return false;
    if (s.mirror) {
        const uint32_t stride = s.road == ROAD_RLE ? uint32_t(s.width) * s.bytes_per_pixel : s.row_bytes;
        tga_mirror_rows(dst, n, s.width, s.bytes_per_pixel, stride);
    }
    return true;
}

// The rows as the source stores them.
bool read_stored_rows(const Source& s, uint8_t* dst, uint32_t n) {
    if (n == 0) return true;
    switch (s.road) {
        case ROAD_FILE: {
            uint64_t total = uint64_t(s.row_bytes) * n, done = 0;
            while (done < total) {
                uint16_t piece = total - done > 0x8000 ? 0x8000 : static_cast<uint16_t>(total - done);
                uint16_t got = file_read(s.handle, dst + done, piece);
                done += got;
                if (got != piece) break;
            }
            if (done < total) {
                std::memset(dst + done, 0, static_cast<size_t>(total - done));
                return false;
            }
            return true;
        }
        case ROAD_RLE: {
            uint32_t pixels = uint32_t(s.width) * n;
            return tga_rle_read_row(dst, pixels) == pixels;
        }
        default: {
            uint32_t done = 0;
            while (done < n) {
                uint16_t ask = n - done > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(n - done);
                uint16_t got = rowsrc_read(dst + size_t(done) * s.row_bytes, ask);
                done += got;
                if (got != ask) return false;
            }
            return true;
        }
    }
}

// Fills n coded rows of the band from entry m of the row table.
int16_t fetch(const Source& s, uint32_t m, uint32_t n, bool half, uint8_t* scratch, uint32_t pair_chunk) {
    uint8_t** t = decode_state.row_table;
    const uint32_t rb = s.row_bytes;
    if (!half) {
        if (decode_state.rows_single == 0) return read_rows(s, t[m], n) ? 0 : ERR_READ;
        for (uint32_t i = 0; i < n; ++i)
            if (!read_rows(s, t[m + i], 1)) return ERR_READ;
        return 0;
    }
    if (decode_state.rows_single == 1) {
        // Each coded row receives two source rows and keeps the second.
        for (uint32_t q = 0; q < 2 * n; ++q)
            if (!read_rows(s, t[m + q / 2], 1)) return ERR_READ;
        return 0;
    }
    // Rows back to back: the first of each pair survives.
    uint8_t* block = t[m];
    uint32_t filled = 0;
    if (n > 1) {
        uint32_t first = n % 2 ? n - 1 : n;
        if (!read_rows(s, block, first)) return ERR_READ;
        rows_halve(block, rb, static_cast<int32_t>(first));
        filled = first / 2;
    }
    if (pair_chunk == 0) return ERR_NO_MEMORY;
    while (filled + pair_chunk < n) {
        if (!read_rows(s, scratch, 2 * pair_chunk)) return ERR_READ;
        rows_halve_copy(scratch, block + size_t(filled) * rb, rb, static_cast<int32_t>(2 * pair_chunk));
        filled += pair_chunk;
    }
    uint32_t rest = n - filled;
    if (!read_rows(s, scratch, 2 * rest)) return ERR_READ;
    rows_halve_copy(scratch, block + size_t(filled) * rb, rb, static_cast<int32_t>(2 * rest));
    return 0;
}

// What a job holds until its end (what release_job gives back), and what its phases hand on.
struct CompressJob {
    bool tga_file = false;       // the source is a TGA file, read here; other kinds come as rows
    bool release_rows = false;   // the row source is closed at the end
    uint8_t* scratch = nullptr;  // half height: source rows before they are halved
    bool rle_open = false;
    uint16_t blocks = 0, rows_per_block = 0;  // the band's row buffers
    uint32_t budget = 0;
    ZoltHeader hdr;  // the source's TGA header, or one made for it; its height the coded rows
    CodecParams cp;
    bool half = false;  // every other row is coded
    Source s;
    uint32_t pair_chunk = 0;
};

// Frees and closes what the job holds; gives st, or ERR_WRITE when st is 0 and the target's
// close fails (a written file's last data may reach the disk only at its close).
int16_t release_job(CompressJob& job, int16_t st = 0) {
    if (job.rle_open) tga_rle_close();
    if (job.release_rows) rowsrc_close();
    huge_free(job.scratch);
    if (decode_state.row_table) rows_free(decode_state.row_table, job.blocks, job.rows_per_block);
    decode_state.row_table = nullptr;
    huge_free(codec_buffer);
    codec_buffer = nullptr;
    codec_buffer_size = 0;
    jpeg_cleanup();
    // a file only read: its close has nothing to report
    if (src_handle > 0) (void)dos_close(src_handle);
    if (dst_handle > 0 && dos_close(dst_handle) != 0 && st == 0) st = ERR_WRITE;
    src_handle = dst_handle = 0;
    return st;
}

// The half-height scratch rows, the memory budget and the codec's buffer.
int16_t claim_memory(CompressJob& job) {
    const EncodeOptions& o = encode_options;
    if (o.zolt_output == 1 && o.half_height == 1) {
        job.scratch = huge_alloc(HALF_HEIGHT_SCRATCH);
        if (!job.scratch) return ERR_NO_MEMORY;
    }
    if (mem_probe_free(&job.budget) != 0) return ERR_NO_MEMORY;
    codec_buffer_size = static_cast<uint16_t>(job.budget / 4 < 65535 ? job.budget / 4 : 65535);
    codec_buffer = huge_alloc(codec_buffer_size);
    if (!codec_buffer) {
        codec_buffer_size = 0;
        return ERR_NO_MEMORY;
    }
    return 0;
}

// Opens a TGA source (other kinds are open as row sources already) and creates the target.
int16_t open_files(CompressJob& job, const std::string& source, const std::string& target) {
    if (job.tga_file) {
        int16_t h = file_open(source, DOS_RDONLY | DOS_BINARY, DOS_S_IREAD);
        if (h < 0) return ERR_SRC_OPEN;
        src_handle = h;
    }
    int16_t h = file_open(target, DOS_WRONLY | DOS_CREAT | DOS_TRUNC | DOS_BINARY, DOS_S_IWRITE);
    if (h < 0) return ERR_DST_CREATE;
    dst_handle = h;
    return 0;
}

// The own format's header is the TGA header followed by the quality: a TGA source's 18 bytes
// are read with its decoder (the quality bytes stay zero and are not used), and the file is
// left at its pixels. Other sources get a header of 24-bit rows of the size given.
int16_t read_source_header(CompressJob& job, uint16_t width, uint16_t height) {
    EncodeOptions& o = encode_options;
    ZoltHeader& hdr = job.hdr;
    if (job.tga_file) {
        uint8_t raw[ZOLT_HEADER_FIELD_BYTES] = {};
        if (file_read(src_handle, raw, 18) != 18) return ERR_READ;
        zolt_header_decode(raw, &hdr);
        // 15-bit pixels are laid out as 16-bit ones (5-5-5, the top bit unused).
        if (hdr.bits == 15) hdr.bits = 16;
        // Rows that start at the right edge are turned round as they are read: the picture
        // written then runs left to right, and its header says so.
        job.s.mirror = (hdr.descriptor & TGA_RIGHT_ORIGIN) != 0;
        hdr.descriptor = static_cast<uint8_t>(hdr.descriptor & ~TGA_RIGHT_ORIGIN);
        // The colour map before true-colour pixels: entries of whole bytes, as the TGA reader
        // steps over them.
        uint32_t skip = 18u + hdr.id_length;
        if (hdr.map_type == 1) skip += uint32_t(hdr.map_length) * ((hdr.map_entry_size + 7u) / 8u);
        dos_seek(src_handle, static_cast<int32_t>(skip), DOS_SEEK_SET);
        o.top_down = (hdr.descriptor & 0x30) > 0x10 ? 1 : 0;
    } else {
        hdr.image_type = 0;  // a source without a TGA header has always been stored with type 0
        hdr.width = width;
        hdr.height = height;
        hdr.bits = 24;
        hdr.descriptor = o.top_down == 1 ? 0x20 : 0;
    }
    const uint32_t bpp = hdr.bits / 8u;
    if (hdr.width == 0 || bpp * hdr.width > 65535 || hdr.height == 0 || hdr.bits < 8 || hdr.bits > 32)
        return ERR_SRC_OPEN;
    return 0;
}

// The codec's record begun, and for the own format its header written (with the palette
// unless asked not to, and half the rows when every other row is coded).
int16_t write_own_header(CompressJob& job, const uint8_t* palette) {
    const EncodeOptions& o = encode_options;
    ZoltHeader& hdr = job.hdr;
    CodecParams& cp = job.cp;
    jpeg_params_init(&cp);
    if (o.zolt_output == 1) {
        ZoltHeader z = hdr;
        z.id_length = 0;
        z.quality = static_cast<uint16_t>(o.quality_factor);
        if (o.half_height == 1 && hdr.width >= 128 && hdr.height >= 128) {
            job.half = true;
            z.height = static_cast<uint16_t>(z.height >> 1);
            z.image_type |= ZH_HALF_HEIGHT;
        }
        if (o.no_palette == 0) {
            z.image_type = static_cast<uint8_t>((z.image_type & 0xF0) + 1);
            z.map_type = 1;
        } else {
            z.map_type = 0;
        }
        hdr.height = z.height;
        if (zolt_header_write(dst_handle, z, palette) != 0) return ERR_WRITE;
        cp.mode = CODEC_ZOLT;
        cp.color_config = CC_YCBCR;
    }
    return 0;
}

// Starts the encoder on the source's pixels, gives the band its row buffers and chooses the
// road the source rows come by.
int16_t start_encoder(CompressJob& job) {
    const EncodeOptions& o = encode_options;
    const ZoltHeader& hdr = job.hdr;
    CodecParams& cp = job.cp;
    Source& s = job.s;
    int16_t status = 0;
    const uint32_t bpp = hdr.bits / 8u;
    cp.width = hdr.width;
    cp.height = hdr.height;
    cp.quality = static_cast<uint16_t>(o.quality_factor);
    if (o.jfif_stream == 0 && o.zolt_output == 0) cp.mode = CODEC_JTIF;
    cp.write_fn = enc_write_cb;
    cp.enc_marker_fn = nullptr;
    const bool layout_ok = jpeg_layout_of_bits(&cp.layout, hdr.bits);
    job.budget -= codec_buffer_size;
    cp.memory_budget = job.budget;
    cp.restart_interval = 0;

    jpeg_board.source_kind = o.source_kind;
    // Every failure of the encoder start, of the row buffers or of the layout is -1.
    if (layout_ok && jpeg_start_compress(&cp) == 0) {
        if (rows_alloc(&decode_state.row_table, &cp, &job.budget, hdr.bits, &job.blocks, &job.rows_per_block) != 0)
            status = ERR_NO_MEMORY;
    } else {
        status = ERR_NO_MEMORY;
    }
    s.bytes_per_pixel = static_cast<uint16_t>(bpp);
    s.width = hdr.width;
    s.row_bytes = bpp * cp.band_width;
    s.handle = src_handle;
    s.road = !job.tga_file ? ROAD_ROWS : hdr.image_type > 8 ? ROAD_RLE : ROAD_FILE;
    job.pair_chunk = s.row_bytes ? 20000 / s.row_bytes : 0;
    if (job.pair_chunk % 2) --job.pair_chunk;
    if (status == 0 && s.road == ROAD_RLE) {
        if (tga_rle_open(src_handle, static_cast<int16_t>(bpp)) < 0)
            status = ERR_NO_MEMORY;
        else
            job.rle_open = true;
    }
    if (status == 0 && cp.band_width < cp.width) status = ERR_NO_MEMORY;
    return status;
}

// Fills each band from the source and compresses it, until the picture is done, ESC is
// pressed or a step fails.
int16_t run_bands(CompressJob& job) {
    const CodecParams& cp = job.cp;
    int16_t status = 0;
    BandRect rect = BandRect{0, 0, static_cast<uint16_t>(cp.band_width - 1), static_cast<uint16_t>(cp.band_height - 1)};
    while (status == 0 && rect.x0 <= rect.x1) {
        const uint32_t k = uint32_t(rect.y1) - rect.y0 + 1;
        uint32_t left = k;
        for (uint32_t m = 0; m < k && status == 0; m += job.rows_per_block) {
            uint32_t n = job.rows_per_block > left ? left : job.rows_per_block;
            status = fetch(job.s, m, n, job.half, job.scratch, job.pair_chunk);
            left -= n;
        }
        if (status) break;
        if (esc_pressed() == 1) {
            status = ERR_ESC;
            break;
        }
        status = jpeg_compress_band(decode_state.row_table, &rect);
        if (status == 0 && esc_pressed() == 1) status = ERR_ESC;
    }
    return status;
}

}  // namespace

int16_t compress_file(const std::string& source, const std::string& target, const uint8_t* palette, uint16_t width,
                      uint16_t height, uint8_t /*grey*/, uint16_t keep) {
    EncodeOptions& o = encode_options;
    CompressJob job;
    job.tga_file = o.source_kind == PROBE_TGA;
    job.release_rows = !job.tga_file && keep == 0;
    src_handle = 0;
    dst_handle = 0;
    decode_state.row_table = nullptr;

    // Sources of 8 bits or fewer are coded 8 steps finer (their colours are already reduced).
    if (probe_bits <= 8 && o.half_height == 0 && o.quality_factor + 8 < 255) o.quality_factor += 8;

    // Host memory that runs out on the way (std::bad_alloc, the board's included) ends the job
    // as a failed step does, with everything it holds given back.
    int16_t status = 0;
    bool started = false;  // before the encoder starts there is nothing of it to end
    try {
        status = claim_memory(job);
        if (status == 0) status = open_files(job, source, target);
        if (status == 0) status = read_source_header(job, width, height);
        if (status == 0) status = write_own_header(job, palette);
        if (status == 0) {
            started = true;
            status = start_encoder(job);
            if (status == 0) status = run_bands(job);
        }
    } catch (const std::bad_alloc&) {
        status = ERR_NO_MEMORY;
    }
    // the run has failed already; ending the codec only tidies up
    if (status != 0 && started) (void)jpeg_finish();
    status = release_job(job, status);
    return status == 0 ? 1 : status;
}
