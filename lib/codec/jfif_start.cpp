/*
 * Finds where a JFIF stream starts in a file's first 1000 bytes and reads its row order from a
 * signature comment. jfif_stream_start reads those bytes, and jfif_find_soi finds the first FF D8
 * FF. jfif_rows_top_down then walks the segments after it, stopping at a scan, EOI, a malformed
 * segment or the end of the bytes read. Along the way it looks for a COM whose text begins with
 * the signature. The file is then moved back to the SOI.
 */
#include "lib/codec/jfif_start.hpp"

#include <cstring>

#include "lib/buffer/status.hpp"
#include "platform/dos/files.hpp"

namespace {

// The signature comment that this system's JFIF files carry; its last digit gives the row
// order.
constexpr char kSignature[] = "ZOLT Graphicworks Inc. V1.0";
constexpr uint32_t kSignatureLen = sizeof kSignature - 1;

}  // namespace

int32_t jfif_find_soi(const uint8_t* b, uint32_t n) {
    for (uint32_t i = 0; i + 2 < n; ++i)
        if (b[i] == 0xFF && b[i + 1] == 0xD8 && b[i + 2] == 0xFF) return static_cast<int32_t>(i);
    return -1;
}

int16_t jfif_rows_top_down(const uint8_t* b, uint32_t n, uint32_t soi) {
    uint32_t i = soi + 2;
    while (i + 4 <= n) {
        if (b[i] != 0xFF) break;
        uint8_t code = b[i + 1];
        if (code == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        if (code == 0xDA || code == 0xD9) break;
        uint32_t length = uint32_t(b[i + 2]) << 8 | b[i + 3];
        if (length < 2) break;
        // The body must be longer than the signature, so that the digit after it lies inside the
        // segment; a digit other than 0 or 1 lets the walk continue.
        if (code == 0xFE && length - 2 > kSignatureLen && i + 4 + kSignatureLen < n &&
            std::memcmp(b + i + 4, kSignature, kSignatureLen) == 0) {
            char d = static_cast<char>(b[i + 4 + kSignatureLen]);
            if (d == '0') return 0;
            if (d == '1') return 1;
        }
        i += 2 + length;
    }
    return 1;
}

int16_t jfif_stream_start(int16_t handle, int16_t* top_down) {
    uint8_t head[1000];
    int32_t read = dos_read(handle, head, sizeof head);
    if (read < 0) return ERR_READ;
    uint32_t got = static_cast<uint32_t>(read);
    int32_t soi = jfif_find_soi(head, got);
    *top_down = jfif_rows_top_down(head, got, soi < 0 ? 0 : static_cast<uint32_t>(soi));
    if (soi >= 0 && dos_seek(handle, soi, DOS_SEEK_SET) != soi) return ERR_READ;
    return 0;
}
