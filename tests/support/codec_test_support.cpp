/*
 * Helpers that feed the decoder tests: a synthetic picture generator, wrappers that run cjpeg,
 * djpeg, jpegtran and ImageMagick through files in one shared temporary directory, parsers that
 * pull the scan and tables out of a JFIF stream, and builders for own-format and JPEG-in-TIFF
 * files. Decoding goes through the global MemStream mem, which decode and
 * expect_coefficients_equal reset and fill before starting the codec, and which mem_read serves to
 * the codec as its read callback. Both follow the same order: jpeg_params_init, optional
 * zolt_codec_setup, jpeg_start_decompress, band or MCU decoding, then jpeg_finish when needed and
 * jpeg_cleanup.
 */
#include "support/codec_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include <jpeglib.h>

#include "lib/buffer/byte_order.hpp"
#include "lib/codec/decode_state.hpp"
#include "lib/codec/jpeg_decoder.hpp"
#include "lib/codec/jpeg_mcu.hpp"
#include "support/test_support.hpp"

namespace ct {

// Each pixel mixes three smooth functions of its position scaled to 0..1. A square and a corner
// triangle override them, and one noise value in -12..12 is added to every channel. The same seed
// always gives the same picture.
Picture make_picture(int width, int height, int channels, unsigned seed) {
    Picture p;
    p.width = width;
    p.height = height;
    p.channels = channels;
    p.pixels.resize(size_t(width) * height * channels);
    // Linear congruential generator seeded from seed; next returns the top 8 bits of the state, so
    // 0..255.
    uint32_t rng = seed * 2654435761u + 12345;
    auto next = [&rng]() {
        rng = rng * 1664525u + 1013904223u;
        return rng >> 24;
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Positions are scaled to 0..1; the divisor falls back to 1, so a picture one pixel
            // wide or tall does not divide by zero.
            double fx = double(x) / (width > 1 ? width - 1 : 1), fy = double(y) / (height > 1 ? height - 1 : 1);
            int v[3];
            v[0] = int(255 * fx);
            v[1] = int(128 + 120 * std::sin(6.0 * fy + 3.0 * fx));
            v[2] = int(255 * (1 - fy) * (0.5 + 0.5 * std::cos(9.0 * fx)));
            // a saturated square and a sharp diagonal edge
            if (x > width / 4 && x < width / 2 && y > height / 3 && y < 2 * height / 3) {
                v[0] = 255;
                v[1] = 0;
                // Blue alternates every 3 columns inside the square, giving hard vertical stripes.
                v[2] = (x / 3 % 2) ? 255 : 0;
            }
            // Top-left triangle where x + y is below a fifth of width + height; for 64x64 that is
            // x + y < 25.
            if (x + y < (width + height) / 5) v[1] = 20, v[2] = 240;
            // next() % 25 is 0..24, so the noise is -12..12, and all channels of the pixel share
            // it.
            int n = int(next() % 25) - 12;
            uint8_t* px = p.at(x, y);
            if (channels == 1) {
                // Gray weights the three values 3:5:2, then adds the noise and clamps to 0..255.
                int g = (v[0] * 3 + v[1] * 5 + v[2] * 2) / 10 + n;
                px[0] = uint8_t(g < 0 ? 0 : g > 255 ? 255 : g);
            } else {
                for (int c = 0; c < 3; ++c) {
                    int t = v[c] + n;
                    px[c] = uint8_t(t < 0 ? 0 : t > 255 ? 255 : t);
                }
            }
        }
    return p;
}

std::string shell(const std::string& cmd) {
    zt::RunResult r = zt::run(cmd);
    // EXPECT rather than ASSERT: a failing command marks the test failed, but the caller still
    // gets whatever stdout was produced.
    EXPECT_EQ(r.status, 0) << cmd << "\n" << r.err;
    return r.out;
}

namespace {
std::string tmp_path(const std::string& name) {
    static zt::TempDir dir;  // lives for the test program and goes with it
    // Every helper uses fixed names in this one directory, so each call overwrites the previous
    // call's files; outputs are read back before the helper returns.
    return dir / name;
}
}  // namespace

Bytes cjpeg(const Picture& p, const std::string& options) {
    std::string in = tmp_path("in.pnm"), out = tmp_path("out.jpg");
    zt::write_pnm_file(in, p);
    shell("cjpeg " + options + " -outfile " + out + " " + in);
    return zt::read_file(out);
}

Bytes im_jpeg(const Picture& p, const std::string& options) {
    std::string in = tmp_path("in.pnm"), out = tmp_path("out.jpg");
    zt::write_pnm_file(in, p);
    shell(zt::im_convert() + " " + in + " " + options + " " + out);
    return zt::read_file(out);
}

Picture djpeg(const Bytes& jpeg) {
    std::string in = tmp_path("d.jpg"), out = tmp_path("d.pnm");
    zt::write_file(in, jpeg);
    // -dct int and -nosmooth pin djpeg to the integer IDCT without fancy upsampling, so its output
    // is a fixed reference.
    shell("djpeg -dct int -nosmooth -pnm -outfile " + out + " " + in);
    return zt::read_pnm_file(out);
}

Bytes jpegtran(const Bytes& jpeg, const std::string& options) {
    std::string in = tmp_path("t.jpg"), out = tmp_path("t2.jpg");
    zt::write_file(in, jpeg);
    shell("jpegtran " + options + " -outfile " + out + " " + in);
    return zt::read_file(out);
}

std::string scaled_qtables(uint16_t q) {
    std::ostringstream s;
    for (const uint8_t* base : {STD_LUMA_QUANT, STD_CHROMA_QUANT}) {
        for (int i = 0; i < 64; ++i) {
            // Scales each standard entry by q/50 and clamps to 2..255. At q 50 the table is the
            // standard one; at q 100 every entry doubles before the clamp.
            unsigned v = unsigned(q) * base[i] / 50;
            v = v > 255 ? 255 : v < 2 ? 2 : v;
            // Eight values per line, with a blank line after each table, luma first and then
            // chroma, as cjpeg -qtables reads them.
            s << v << (i % 8 == 7 ? "\n" : " ");
        }
        s << "\n";
    }
    return s.str();
}

std::string own_tables_options(uint16_t quality) {
    std::string name = "q";
    name += std::to_string(quality);
    name += ".txt";
    std::string f = tmp_path(name);
    zt::write_file(f, scaled_qtables(quality));
    // cjpeg scales -qtables tables by the -quality setting, and 50 means a 100 percent scale, so
    // the file's values are used as written. -qslots gives component 0 table 0 and components 1
    // and 2 table 1.
    return "-quality 50 -baseline -qtables " + f + " -qslots 0,1,1";
}

// Reads libjpeg's quantised DCT blocks directly, without an IDCT; errors go to the handler set up
// by jpeg_std_error.
Coefficients libjpeg_coefficients(const Bytes& jpeg) {
    Coefficients out;
    jpeg_decompress_struct d{};
    jpeg_error_mgr err{};
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), jpeg.size());
    jpeg_read_header(&d, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&d);
    out.components = d.num_components;
    for (int c = 0; c < d.num_components; ++c) {
        jpeg_component_info* ci = &d.comp_info[c];
        int h = ci->h_samp_factor, v = ci->v_samp_factor;
        // Block counts are rounded up to whole MCUs, e.g. 13 blocks with h = 2 become 14, so
        // block() can address the padding blocks of the last MCU column and row.
        int bw = int((ci->width_in_blocks + h - 1) / h * h);
        int bh = int((ci->height_in_blocks + v - 1) / v * v);
        out.h.push_back(h);
        out.v.push_back(v);
        out.blocks_w.push_back(bw);
        out.blocks_h.push_back(bh);
        std::vector<int16_t> data(size_t(bw) * bh * 64);
        for (int r = 0; r < bh; ++r) {
            // Fetches one block row at a time from the virtual array; FALSE requests read-only
            // access.
            JBLOCKARRAY rows = (*d.mem->access_virt_barray)((j_common_ptr)&d, arrays[c], JDIMENSION(r), 1, FALSE);
            for (int x = 0; x < bw; ++x)
                for (int k = 0; k < 64; ++k) data[(size_t(r) * bw + x) * 64 + k] = rows[0][x][k];
        }
        out.data.push_back(std::move(data));
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return out;
}

// Walks marker segments from just after SOI by their length fields. Returns empty if a segment
// does not start with 0xFF or no SOS is reached.
Bytes scan_of(const Bytes& j) {
    size_t i = 2;
    while (i + 4 <= j.size()) {
        if (j[i] != 0xFF) return {};
        uint8_t code = j[i + 1];
        size_t len = (size_t(j[i + 2]) << 8) | j[i + 3];
        if (code == 0xDA) {
            // The scan starts after the SOS segment's own header. Its end is found by scanning
            // back from the end of the file for the last FF D9 (EOI), which is left out.
            size_t start = i + 2 + len;
            size_t end = j.size();
            while (end >= 2 && !(j[end - 2] == 0xFF && j[end - 1] == 0xD9)) --end;
            return Bytes(j.begin() + long(start), j.begin() + long(end - 2));
        }
        i += 2 + len;
    }
    return {};
}

// Lays out the 4-byte magic, the 20-byte encoded header, an optional 768-byte palette and then the
// scrambled scan; decode skips exactly 24 or 24 + 768 bytes to reach the scan.
Bytes own_file(const Bytes& scan, uint16_t width, uint16_t height, uint16_t quality, uint8_t flags, uint8_t descriptor,
               const uint8_t* palette) {
    ZoltHeader h;
    h.map_type = palette ? 1 : 0;
    // A palette sets map_type to 1 and the low bit of image_type, on top of flags.
    h.image_type = static_cast<uint8_t>((palette ? 1 : 0) | flags);
    h.width = width;
    h.height = height;
    h.quality = quality;
    h.descriptor = descriptor;
    Bytes out(ZOLT_MAGIC, ZOLT_MAGIC + 4);
    uint8_t b[20];
    zolt_header_encode(h, b);
    out.insert(out.end(), b, b + 20);
    if (palette) out.insert(out.end(), palette, palette + 768);
    // The scan is scrambled as a copy, in one piece, so the caller's scan stays unchanged.
    Bytes s = scan;
    zolt_scramble(s.data(), uint32_t(s.size()));
    out.insert(out.end(), s.begin(), s.end());
    return out;
}

namespace {
void put16(Bytes& b, size_t at, uint16_t v) { put_le16(&b[at], v); }
void put32(Bytes& b, size_t at, uint32_t v) { put_le32(&b[at], v); }
// Length of a Huffman table as stored: the 16 code-length counts plus one symbol byte per code,
// e.g. counts summing to 12 give 28 bytes.
uint16_t huff_len(const uint8_t* t) {
    uint16_t n = 16;
    for (int i = 0; i < 16; ++i) n = uint16_t(n + t[i]);
    return n;
}
}  // namespace

// Writes a little-endian TIFF with one directory at offset 8. After the directory come the
// out-of-line values, the per-component tables, the tile offset and byte-count arrays and then the
// tile data. Directory values that point into the file are filled in once those positions are
// known.
Bytes jtif_file(const JtifPieces& s) {
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    std::vector<Entry> e;
    size_t ntiles = s.tiles.size();
    // entries first, values patched below
    e.push_back({254, 4, 1, 0});
    e.push_back({256, 4, 1, s.width});
    e.push_back({257, 4, 1, s.height});
    e.push_back({258, 3, s.samples, 0});
    e.push_back({259, 4, 1, 6});
    e.push_back({262, 3, 1, s.photometric});
    e.push_back({277, 3, 1, s.samples});
    e.push_back({282, 5, 1, 0});
    e.push_back({283, 5, 1, 0});
    e.push_back({284, 3, 1, 1});
    e.push_back({296, 3, 1, s.resolution_unit});
    e.push_back({322, 3, 1, s.tile_width});
    e.push_back({323, 3, 1, s.tile_height});
    e.push_back({324, 4, uint32_t(ntiles), 0});
    e.push_back({325, 4, uint32_t(ntiles), 0});
    e.push_back({512, 3, 1, 0});
    e.push_back({515, 3, 1, s.restart_interval});
    e.push_back({519, 4, s.samples, 0});
    e.push_back({520, 4, s.samples, 0});
    e.push_back({521, 4, s.samples, 0});
    if (s.orientation_entry) e.push_back({274, 3, 1, s.orientation});
    if (s.ycbcr_entries) {
        e.push_back({528, 3, 1, 2});
        // Two SHORTs are packed into the 4-byte value field with h in the low half: h 2 and v 1
        // give the bytes 02 00 01 00.
        e.push_back({530, 3, 2, uint32_t(s.h) | (uint32_t(s.v) << 16)});
        e.push_back({532, 4, 6, 0});
    }
    // 8-byte header, 2-byte entry count, 12 bytes per entry and a 4-byte next-directory offset;
    // with all 24 entries that is 302 bytes.
    size_t ifd_end = 8 + 2 + 12 * e.size() + 4;
    Bytes out(ifd_end, 0);
    size_t bits_at = out.size();
    // Bits per sample: one SHORT of 8 per component.
    for (int k = 0; k < s.samples; ++k) {
        out.push_back(8);
        out.push_back(0);
    }
    size_t refbw_at = out.size();
    out.resize(out.size() + 24);
    const uint32_t rb[6] = {0, 255, 128, 255, 128, 255};
    for (int k = 0; k < 6; ++k) put32(out, refbw_at + 4 * k, rb[k]);
    size_t xres_at = out.size();
    out.resize(out.size() + 16);
    uint64_t xr, yr;
    std::memcpy(&xr, &s.x_density, 8);
    std::memcpy(&yr, &s.y_density, 8);
    for (int k = 0; k < 8; ++k) {
        out[xres_at + k] = uint8_t(xr >> (8 * k));
        out[xres_at + 8 + k] = uint8_t(yr >> (8 * k));
    }
    size_t list_at[3];
    // Three lists (quantisation, DC, AC), each an array of one LONG offset per component followed
    // by that component's table bytes: 64 bytes for quantisation, huff_len bytes for Huffman.
    for (int kind = 0; kind < 3; ++kind) {
        list_at[kind] = out.size();
        out.resize(out.size() + 4 * s.samples);
        for (int k = 0; k < s.samples; ++k) {
            const uint8_t* t = kind == 0 ? s.quant[k] : kind == 1 ? s.dc[k] : s.ac[k];
            uint16_t len = kind == 0 ? 64 : huff_len(t);
            // The offset is taken before the insert, so it points at the table written next.
            put32(out, list_at[kind] + 4 * k, uint32_t(out.size()));
            out.insert(out.end(), t, t + len);
        }
    }
    size_t offsets_at = out.size();
    out.resize(out.size() + 4 * ntiles);
    size_t counts_at = out.size();
    out.resize(out.size() + 4 * ntiles);
    // Tiles are written in file_order, but each tile's offset and count go to its own index, so
    // the arrays stay in tile order whatever the layout.
    std::vector<int> order = s.file_order;
    if (order.empty())
        for (size_t t = 0; t < ntiles; ++t) order.push_back(int(t));
    for (int t : order) {
        // gap junk bytes come before each tile and vary with g, so they are not a run of one
        // value.
        for (uint32_t g = 0; g < s.gap; ++g) out.push_back(uint8_t(0xA5 ^ g));
        put32(out, offsets_at + 4 * size_t(t), uint32_t(out.size()));
        put32(out, counts_at + 4 * size_t(t), uint32_t(s.tiles[size_t(t)].size()));
        out.insert(out.end(), s.tiles[size_t(t)].begin(), s.tiles[size_t(t)].end());
    }
    // header and directory
    out[0] = 'I';
    out[1] = 'I';
    put16(out, 2, 42);
    put32(out, 4, 8);
    put16(out, 8, uint16_t(e.size()));
    for (size_t i = 0; i < e.size(); ++i) {
        Entry x = e[i];
        // Out-of-line entries get the offsets recorded above; all others keep the value given when
        // pushed.
        switch (x.tag) {
            case 258: x.value = uint32_t(bits_at); break;
            case 282: x.value = uint32_t(xres_at); break;
            case 283: x.value = uint32_t(xres_at + 8); break;
            case 324: x.value = uint32_t(offsets_at); break;
            case 325: x.value = uint32_t(counts_at); break;
            case 519: x.value = uint32_t(list_at[0]); break;
            case 520: x.value = uint32_t(list_at[1]); break;
            case 521: x.value = uint32_t(list_at[2]); break;
            case 532: x.value = uint32_t(refbw_at); break;
            default: break;
        }
        size_t at = 10 + 12 * i;
        put16(out, at, x.tag);
        put16(out, at + 2, x.type);
        put32(out, at + 4, x.count);
        put32(out, at + 8, x.value);
    }
    // A next-directory offset of 0 makes this the only directory.
    put32(out, 10 + 12 * e.size(), 0);
    return out;
}

// Collects DQT and DHT tables from segments before the first SOS, and a later table for a slot
// overwrites an earlier one. The walk stops at SOS, at a byte that is not 0xFF, or when the data
// runs out.
JfifTables tables_of(const Bytes& j) {
    JfifTables t;
    size_t i = 2;
    while (i + 4 <= j.size() && j[i] == 0xFF) {
        uint8_t code = j[i + 1];
        size_t len = (size_t(j[i + 2]) << 8) | j[i + 3];
        size_t p = i + 4, end = i + 2 + len;
        if (code == 0xDB) {
            // Each DQT entry is a slot byte plus 64 one-byte values, so only 8-bit tables are
            // read; the slot is the low two bits.
            while (p + 65 <= end) {
                std::memcpy(t.quant[j[p] & 3], &j[p + 1], 64);
                p += 65;
            }
        } else if (code == 0xC4) {
            while (p + 17 <= end) {
                uint8_t id = j[p];
                uint16_t n = 0;
                for (int k = 1; k <= 16; ++k) n = uint16_t(n + j[p + k]);
                // The class is in the high nibble, and below 0x10 means DC. The slot is the low
                // bit, so ids 0 and 2 land in the same slot. The copy is 16 counts plus n symbols.
                uint8_t* dst = id < 0x10 ? t.dc[id & 1] : t.ac[id & 1];
                std::memcpy(dst, &j[p + 1], 16u + n);
                p += 17u + n;
            }
        } else if (code == 0xDA) {
            break;
        }
        i = end;
    }
    return t;
}

// Shared by mem_read, decode and expect_coefficients_equal; the read callback takes no context
// pointer, so the stream lives in this global.
MemStream mem;

// Serves up to *count bytes, capped by chunk and by what is left. A position other than
// CODEC_NO_POSITION seeks first and fails with ERR_READ past the end. At the end of data it
// returns 0 with *count 0, and end_flag stays 0. The pointer handed out is into mem.buffer, whose
// contents the next call replaces.
int16_t mem_read(uint8_t** out, uint32_t position, uint16_t* count, uint16_t* end_flag) {
    ++mem.calls;
    *end_flag = 0;
    if (position != CODEC_NO_POSITION) {
        ++mem.seeks;
        if (position > mem.data.size()) return ERR_READ;
        mem.pos = position;
    }
    size_t left = mem.data.size() - mem.pos;
    size_t n = *count;
    if (n > mem.chunk) n = mem.chunk;
    if (n > left) n = left;
    mem.buffer.assign(mem.data.begin() + long(mem.pos), mem.data.begin() + long(mem.pos + n));
    // Unscrambles just the delivered bytes when an own-format stream is read.
    if (mem.scramble) zolt_scramble(mem.buffer.data(), uint32_t(n));
    mem.pos += n;
    *out = mem.buffer.data();
    *count = uint16_t(n);
    return 0;
}

// Resets mem to the given bytes, sets the codec up from the options and starts it. It then pulls
// bands until an error, an empty band rectangle or max_bands, placing each band into a picture
// that starts at the image origin.
Decoded decode(const Bytes& bytes, uint16_t mode, const DecodeOptions& o) {
    Decoded r;
    mem = MemStream{};
    mem.data = bytes;
    mem.chunk = o.chunk;
    // mem_read never holds more than chunk bytes, so this reserve keeps its buffer from
    // reallocating.
    mem.buffer.reserve(o.chunk);
    CodecParams p;
    jpeg_params_init(&p);
    p.mode = mode;
    p.read_fn = mem_read;
    p.memory_budget = o.budget;
    p.band_width = o.band_width;
    p.band_height = o.band_height;
    p.window_x0 = o.window_x0;
    p.window_y0 = o.window_y0;
    p.window_x1 = o.window_x1;
    p.window_y1 = o.window_y1;
    p.layout = PixelLayout{};
    // Two bytes per pixel means 5 bits per channel with one pad bit at index 2; four bytes means 8
    // pad bits at index 2. Any other value keeps the default layout.
    if (o.bytes_per_pixel == 2) {
        const uint16_t b[4] = {5, 5, 5, 0}, pad[4] = {0, 0, 1, 0};
        std::memcpy(p.layout.channel_bits, b, 8);
        std::memcpy(p.layout.pad_bits, pad, 8);
    } else if (o.bytes_per_pixel == 4) {
        p.layout.pad_bits[2] = 8;
    }
    uint8_t qt[3][64];
    decode_state.frame_components = o.frame_components;
    if (mode == CODEC_ZOLT && o.zolt) {
        mem.scramble = true;
        // the scan follows the header (and palette)
        size_t start = 24 + (o.zolt->map_type == 1 ? 768 : 0);
        // Clamped, so a stream shorter than the header is emptied rather than erased past its end.
        mem.data.erase(mem.data.begin(), mem.data.begin() + long(start < mem.data.size() ? start : mem.data.size()));
        r.status = zolt_codec_setup(*o.zolt, &p, qt);
        if (r.status != 0) return r;
    }
    r.bytes_per_pixel = o.bytes_per_pixel;
    r.status = jpeg_start_decompress(&p);
    // Copied after the start, so the test sees the values the codec filled in.
    r.params = p;
    if (r.status != 0) {
        jpeg_cleanup();
        return r;
    }
    // the picture as far as the window reaches (from the image's origin)
    r.width = static_cast<uint16_t>(p.window_x1 + 1);
    r.height = static_cast<uint16_t>(p.window_y1 + 1);
    const uint16_t bpp = o.bytes_per_pixel;
    // Starts zeroed; pixels that no band covers, such as columns left of the window, stay 0.
    r.pixels.assign(size_t(r.width) * r.height * bpp, 0);
    // one buffer per band row, exactly the band's width: the sanitizers see any stray write
    std::vector<Bytes> rowbuf(p.band_height, Bytes(size_t(p.band_width) * bpp, 0));
    std::vector<uint8_t*> rows(p.band_height);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = rowbuf[i].data();
    for (;;) {
        BandRect rect;
        r.status = jpeg_decode_band(rows.data(), &rect);
        if (r.status != 0 || band_rect_empty(rect)) break;
        ++r.bands;
        int w = rect.x1 - rect.x0 + 1, h = rect.y1 - rect.y0 + 1;
        EXPECT_LE(h, p.band_height);
        EXPECT_LE(w, p.band_width);
        // The size checks have already failed the test; stopping here avoids copying past the row
        // buffers.
        if (h > p.band_height || w > p.band_width) break;
        for (int y = 0; y < h; ++y)
            std::memcpy(&r.pixels[(size_t(rect.y0 + y) * r.width + rect.x0) * bpp], rows[size_t(y)], size_t(w) * bpp);
        if (r.bands >= o.max_bands) break;
    }
    if (codec_busy != CODEC_IDLE) (void)jpeg_finish();  // tidy-up: the codec's status is not what is checked
    jpeg_cleanup();
    return r;
}

// Starts the decoder on a stream and compares the quantised coefficients of every MCU with
// libjpeg's, block for block.
void expect_coefficients_equal(const Bytes& jpeg, uint16_t mode, const Coefficients& ref, const ZoltHeader* zolt,
                               int16_t components) {
    mem = MemStream{};
    mem.data = jpeg;
    mem.chunk = 1000;  // many refills: FF 00 pairs and markers straddle buffers
    CodecParams p;
    jpeg_params_init(&p);
    p.mode = mode;
    p.read_fn = mem_read;
    p.memory_budget = 1 << 20;
    decode_state.frame_components = components;
    uint8_t qt[3][64];
    if (zolt) {
        mem.scramble = true;
        // Only the 24-byte header is skipped, so this path takes own-format streams without a
        // palette.
        mem.data.erase(mem.data.begin(), mem.data.begin() + 24);
        ASSERT_EQ(zolt_codec_setup(*zolt, &p, qt), 0);
    }
    ASSERT_EQ(jpeg_start_decompress(&p), 0);
    const JpegDecoder& d = jpeg_dec;
    int mw = d.walk.mcu_width, mh = d.walk.mcu_height;
    // MCU grid from the decoder's MCU size, rounded up: 100 pixels with 16-pixel MCUs give 7
    // across.
    int across = (p.width + mw - 1) / mw, down = (p.height + mh - 1) / mh;
    int mismatches = 0;
    // Stops after five mismatching blocks, so a broken stream does not flood the log.
    for (int my = 0; my < down && mismatches < 5; ++my)
        for (int mx = 0; mx < across && mismatches < 5; ++mx) {
            ASSERT_EQ(jpeg_decode_mcu_blocks(false), 0);
            int slot = 0;
            for (int c = 0; c < d.components; ++c) {
                // The decoder's blocks come in component order, v rows of h blocks each; a
                // single-component scan has one block per MCU whatever the frame's sampling.
                int h = d.components == 1 ? 1 : ref.h[c], v = d.components == 1 ? 1 : ref.v[c];
                for (int by = 0; by < v; ++by)
                    for (int bx = 0; bx < h; ++bx, ++slot) {
                        const int16_t* theirs = ref.block(c, my * v + by, mx * h + bx);
                        for (int k = 0; k < 64; ++k)
                            if (d.blocks[slot][k] != theirs[ZIGZAG_ORDER[k]]) {
                                ADD_FAILURE() << "MCU " << mx << "," << my << " component " << c << " block " << bx
                                              << "," << by << " coefficient " << k << ": " << d.blocks[slot][k]
                                              << " vs " << theirs[ZIGZAG_ORDER[k]];
                                ++mismatches;
                                // One report per block: the rest of its coefficients are skipped.
                                break;
                            }
                    }
            }
        }
    (void)jpeg_finish();  // tidy-up: the codec's status is not what is checked
    jpeg_cleanup();
}

Diff compare(const Decoded& ours, const Picture& ref) {
    Diff d;
    EXPECT_EQ(ours.width, ref.width);
    EXPECT_EQ(ours.height, ref.height);
    // A size mismatch gives max_abs 999, so any bound on it fails.
    if (ours.width != ref.width || ours.height != ref.height) {
        d.max_abs = 999;
        return d;
    }
    long sum = 0, n = 0, equal = 0;
    for (int y = 0; y < ref.height; ++y)
        for (int x = 0; x < ref.width; ++x) {
            // The stride is bytes_per_pixel; with 4 bytes the fourth byte is not compared.
            const uint8_t* o = &ours.pixels[(size_t(y) * ours.width + x) * ours.bytes_per_pixel];
            const uint8_t* q = ref.at(x, y);
            for (int c = 0; c < 3; ++c) {
                int mine = o[2 - c];  // ours is B, G, R
                // A gray reference is compared with all three channels of ours.
                int theirs = ref.channels == 1 ? q[0] : q[c];
                int diff = mine - theirs;
                sum += diff;
                ++n;
                if (diff == 0) ++equal;
                // min and max start at 0, so min is never above 0 and max never below it.
                if (diff < d.min) d.min = diff;
                if (diff > d.max) d.max = diff;
                if (std::abs(diff) > d.max_abs) d.max_abs = std::abs(diff);
            }
        }
    // The mean is signed, so it shows a bias in one direction; it is 0 for an empty picture.
    d.mean = n ? double(sum) / n : 0;
    d.equal_fraction = n ? double(equal) / n : 0;
    return d;
}

JtifPieces jtif_pieces(const JfifTables& t, uint16_t width, uint16_t height, uint16_t tile_width, uint16_t tile_height) {
    JtifPieces s;
    s.width = width;
    s.height = height;
    s.tile_width = tile_width;
    s.tile_height = tile_height;
    s.quant[0] = t.quant[0];
    s.quant[1] = s.quant[2] = t.quant[1];
    s.dc[0] = t.dc[0];
    s.dc[1] = s.dc[2] = t.dc[1];
    s.ac[0] = t.ac[0];
    s.ac[1] = s.ac[2] = t.ac[1];
    return s;
}

}  // namespace ct
