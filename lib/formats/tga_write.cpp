/*
 * Writes uncompressed TGA files: build_header fills the 18-byte header, an 8-bit file then gets
 * the palette as a 256-entry colour map, and each source row is read, converted to the target
 * width and written. tga_wopen8 stops after header and map and returns the open file for the
 * caller to write pixels. tga_write gets its source through write_begin and, on every exit, frees
 * its buffers, closes the file and releases the source in one finish step.
 */
#include "lib/formats/tga_write.hpp"

#include <algorithm>
#include <cstring>

#include "lib/buffer/byte_order.hpp"
#include "lib/buffer/pixel_convert.hpp"
#include "lib/buffer/status.hpp"
#include "lib/buffer/util.hpp"
#include "lib/formats/write_io.hpp"
#include "platform/dos/files.hpp"

namespace {

// 8 bits gives type 1 with a 256-entry 24-bit map, other depths type 2 with no map; width and
// height are cut to 16 bits, and descriptor 0 stores rows bottom first, left to right.
void build_header(uint8_t* h, int32_t width, int32_t height, int16_t bits) {
    bool mapped = bits == 8;
    h[0] = 0;
    h[1] = mapped ? 1 : 0;
    h[2] = mapped ? 1 : 2;
    put_le16(h + 3, 0);
    put_le16(h + 5, mapped ? 256 : 0);
    h[7] = mapped ? 24 : 0;
    put_le16(h + 8, 0);
    put_le16(h + 10, 0);
    put_le16(h + 12, static_cast<uint16_t>(width));
    put_le16(h + 14, static_cast<uint16_t>(height));
    h[16] = static_cast<uint8_t>(bits);
    h[17] = 0;
}

// Keeps the top five bits of each channel, red highest: r 255, g 128, b 0 gives 31<<10 | 16<<5 =
// 0x7E00.
uint16_t word555(uint8_t r, uint8_t g, uint8_t b) {
    return static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}

// One row from sb to tb bytes per pixel; in and out may be the same buffer only for equal
// lengths with sb 1 (nothing to do then).
void convert_row(const VBuf* img, uint8_t* in, uint8_t* out, int16_t sb, int16_t tb) {
    int32_t w = img->width;
    // Equal widths of 1 or 2 bytes are written as stored.
    if (sb == tb && (sb == 1 || sb == 2)) {
        if (in != out) std::memcpy(out, in, static_cast<size_t>(w) * sb);
        return;
    }
    // The 2-byte row is widened in out itself, which is why out holds max(tb, sb) bytes a pixel.
    if (sb == 2) {  // 2 -> 3 and 2 -> 4
        std::memcpy(out, in, static_cast<size_t>(w) * 2);
        convert_row_depth(out, w, 2, tb);
        return;
    }
    for (int32_t i = 0; i < w; ++i) {
        uint8_t r, g, b;
        if (sb == 1) {
            const uint8_t* e = img->palette + 3 * in[i];
            r = e[0];
            g = e[1];
            b = e[2];
        } else {
            const uint8_t* p = in + sb * i;
            // byte_order 1 marks pixels already B, G, R, as the TGA reader sets for unmapped
            // files.
            if (img->byte_order == 1) {
                b = p[0];
                g = p[1];
                r = p[2];
            } else {
                r = p[0];
                g = p[1];
                b = p[2];
            }
        }
        uint8_t* o = out + tb * i;
        if (tb == 2) {
            put_le16(o, word555(r, g, b));
        } else {
            // The file stores B, G, R; a fourth byte, when written, is 0.
            o[0] = b;
            o[1] = g;
            o[2] = r;
            if (tb == 4) o[3] = 0;
        }
    }
}

// The 256 entries of an R, G, B palette as the file's colour map, B, G, R each.
int16_t write_colour_map(int16_t file, const uint8_t* palette) {
    uint8_t map[768];
    for (int i = 0; i < 256; ++i) {
        map[3 * i] = palette[3 * i + 2];
        map[3 * i + 1] = palette[3 * i + 1];
        map[3 * i + 2] = palette[3 * i];
    }
    return write_block(file, map, sizeof map);
}

}  // namespace

int16_t tga_wopen8(const std::string& path, int16_t width, int16_t height, const uint8_t* palette) {
    // Checked before anything is created.
    if (width < 1 || height < 1) return ERR_CREATE;
    int16_t file = write_create(path);
    if (file < 0) return file;
    uint8_t header[18];
    build_header(header, width, height, 8);
    if (write_block(file, header, sizeof header) != 1 || write_colour_map(file, palette) != 1) {
        // the step before has failed; that status is the one reported
        (void)dos_close(file);
        return ERR_WRITE;
    }
    return file;
}

int16_t tga_write(const std::string& path, VBuf* v, int16_t bits) {
    // Rejected before write_begin, so no file is made.
    if ((bits != 8 && bits != 16 && bits != 24 && bits != 32) || !write_source_ok(v)) return ERR_BITS;
    int16_t file = 0;
    WriteSource src;
    int16_t rc = write_begin(path, v, bits == 8, false, &file, &src);
    if (rc != 1) return rc;
    VBuf* img = src.image;
    uint8_t* in = nullptr;
    uint8_t* out = nullptr;
    // out is freed only when it is not the same buffer as in, so a shared buffer is freed once;
    // the close status is returned only when every step before succeeded.
    auto finish = [&](int16_t code) {
        if (out && out != in) far_free(out);
        if (in) far_free(in);
        int16_t closed = write_close(file);
        write_source_release(&src);
        return code == 1 ? closed : code;
    };

    uint8_t header[18];
    build_header(header, img->width, img->height, bits);
    if (write_block(file, header, sizeof header) != 1) return finish(ERR_WRITE);
    if (bits == 8 && write_colour_map(file, img->palette) != 1) return finish(ERR_WRITE);

    // Bits round up to bytes: a 4-bit image gives sb 1, a 15-bit one sb 2.
    int16_t sb = static_cast<int16_t>((img->bits + 7) / 8);
    int16_t tb = static_cast<int16_t>(bits / 8);
    int32_t w = img->width;
    // Room for whichever is larger, the stored row or one byte a pixel, plus 4: a 4-bit row 640
    // wide stores 320 bytes but unpacks to 640, so 644.
    uint32_t in_size = static_cast<uint32_t>(std::max<int32_t>(img->row_bytes, sb * w)) + 4;
    in = static_cast<uint8_t*>(far_alloc(in_size));
    if (!in) return finish(ERR_NO_MEMORY);
    // 8 to 8 needs no conversion, so out is in.
    if (sb == 1 && tb == 1) {
        out = in;
    } else {
        // A 2-byte source is widened in the output buffer itself.
        out = static_cast<uint8_t*>(far_alloc(static_cast<uint32_t>(std::max<int16_t>(tb, sb)) * uint32_t(w)));
        if (!out) return finish(ERR_NO_MEMORY);
    }

    for (int32_t k = 0; k < img->height; ++k) {
        rc = write_read_row(img, in, write_buffer_row(img, k, false));
        if (rc != 1) return finish(rc);
        // Rows below 8 bits are unpacked to a byte a pixel, so convert_row can index the palette
        // with each byte.
        if (img->bits < 8) row_bits_convert(in, 8, img->bits, w);
        convert_row(img, in, out, sb, tb);
        if (write_block(file, out, uint32_t(tb) * uint32_t(w)) != 1) return finish(ERR_WRITE);
    }
    return finish(1);
}
