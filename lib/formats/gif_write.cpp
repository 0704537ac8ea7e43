#include "lib/formats/gif_write.hpp"

#include <cstring>

#include "lib/buffer/byte_order.hpp"
#include "lib/buffer/status.hpp"
#include "lib/buffer/util.hpp"
#include "lib/formats/gif_lzw.hpp"
#include "lib/formats/write_io.hpp"
#include "platform/dos/files.hpp"

namespace {

// Screen descriptor, global colour table, image separator, image descriptor and the minimum
// code size: the 792 bytes in front of the image data.
int16_t write_head(int16_t file, const VBuf* img) {
    uint8_t head[792] = {};
    head[0] = 'G';
    head[1] = 'I';
    head[2] = 'F';
    head[3] = '8';
    head[4] = '7';
    head[5] = 'a';
    put_le16(head + 6, static_cast<uint16_t>(img->width));
    put_le16(head + 8, static_cast<uint16_t>(img->height));
    // Global table present, a colour resolution that follows the image's depth, 256 entries:
    // F7h for 8 bits, E7h for 4 bits, 87h for 1 bit.
    head[10] = img->bits == 8 ? 0xF7 : img->bits == 4 ? 0xE7 : 0x87;
    head[11] = 0;
    head[12] = 0;
    for (int i = 0; i < 768; ++i) head[13 + i] = img->palette[i];
    head[781] = ',';
    put_le16(head + 782, 0);
    put_le16(head + 784, 0);
    put_le16(head + 786, static_cast<uint16_t>(img->width));
    put_le16(head + 788, static_cast<uint16_t>(img->height));
    head[790] = 0;
    head[791] = 8;
    // Written in the pieces the layout is made of, each checked.
    static const uint16_t pieces[] = {13, 768, 1, 9, 1};
    uint32_t at = 0;
    for (uint16_t n : pieces) {
        if (write_block(file, head + at, n) != 1) return ERR_WRITE;
        at += n;
    }
    return 1;
}

// The tables of the streamed file: one at a time.
struct GifStream {
    int32_t* hash = nullptr;
    uint16_t* codes = nullptr;
};
GifStream g_stream;

void stream_free() {
    if (g_stream.hash) far_free(g_stream.hash);
    if (g_stream.codes) far_free(g_stream.codes);
    g_stream = GifStream{};
}

}  // namespace

int16_t gif_write(const std::string& path, VBuf* v, int16_t bits) {
    if (bits != 8 || !write_source_ok(v)) return ERR_BITS;
    int16_t file = 0;
    WriteSource src;
    int16_t rc = write_begin(path, v, true, false, &file, &src);
    if (rc != 1) return rc;
    gif_lzw_reset(file);
    VBuf* img = src.image;

    rc = write_head(file, img);
    if (rc != 1) {
        // the step before has failed; that status is the one reported
        (void)dos_close(file);
        write_source_release(&src);
        return rc;
    }

    auto* hash = static_cast<int32_t*>(far_alloc(sizeof(int32_t) * GIF_HASH_SLOTS));
    auto* codes = static_cast<uint16_t*>(far_alloc(sizeof(uint16_t) * GIF_HASH_SLOTS));
    if (!hash || !codes) {
        if (hash) far_free(hash);
        if (codes) far_free(codes);
        // the step before has failed; that status is the one reported
        (void)dos_close(file);
        write_source_release(&src);
        return ERR_NO_MEMORY;
    }

    rc = gif_lzw_compress(9, file, img, hash, codes);

    static const uint8_t trailer[2] = {0x00, 0x3B};
    int16_t tail = write_block(file, trailer, 2);
    if (rc == 1 && (gif_enc.write_status != 1 || tail != 1)) rc = ERR_WRITE;

    far_free(hash);
    far_free(codes);
    int16_t closed = write_close(file);
    write_source_release(&src);
    return rc == 1 ? closed : rc;
}

int16_t gif_wopen8(const std::string& path, int16_t width, int16_t height, const uint8_t* palette) {
    if (width < 1 || height < 1) return ERR_CREATE;
    int16_t file = write_create(path);
    if (file < 0) return file;
    gif_lzw_reset(file);
    VBuf shape{};
    shape.width = width;
    shape.height = height;
    shape.bits = 8;
    std::memcpy(shape.palette, palette, sizeof shape.palette);
    stream_free();
    int16_t rc = write_head(file, &shape);
    if (rc == 1) {
        g_stream.hash = static_cast<int32_t*>(far_alloc(sizeof(int32_t) * GIF_HASH_SLOTS));
        g_stream.codes = static_cast<uint16_t*>(far_alloc(sizeof(uint16_t) * GIF_HASH_SLOTS));
        if (!g_stream.hash || !g_stream.codes) rc = ERR_NO_MEMORY;
    }
    if (rc != 1) {
        stream_free();
        // the step before has failed; that status is the one reported
        (void)dos_close(file);
        return rc;
    }
    gif_lzw_begin(9, file, g_stream.hash, g_stream.codes);
    return file;
}

void gif_wrows8(const uint8_t* rows, int32_t width, int32_t count) {
    if (!g_stream.hash) return;
    gif_lzw_pixels(rows, width * count);
}

int16_t gif_wclose8(int16_t file) {
    int16_t rc = 1;
    if (g_stream.hash) {
        gif_lzw_end();
        static const uint8_t trailer[2] = {0x00, 0x3B};
        int16_t tail = write_block(file, trailer, 2);
        if (gif_enc.write_status != 1 || tail != 1) rc = ERR_WRITE;
    }
    stream_free();
    int16_t closed = write_close(file);
    return rc == 1 ? closed : rc;
}
