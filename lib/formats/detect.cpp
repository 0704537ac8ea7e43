#include "lib/formats/detect.hpp"

#include <cstring>

#include "lib/buffer/byte_order.hpp"
#include "lib/buffer/util.hpp"
#include "lib/buffer/wrap16.hpp"
#include "lib/formats/tiff_dir.hpp"

int16_t probe_tga_depth = 0;
int16_t probe_bits = 0;
int16_t probe_width = 0;
int16_t probe_height = 0;
int16_t zolt_map_type = 0;
int16_t zolt_image_type = 0;

void probe_globals_reset() {
    probe_tga_depth = probe_bits = probe_width = probe_height = 0;
    zolt_map_type = zolt_image_type = 0;
}

namespace {

constexpr uint16_t kHead = 1000;

// Opens the file and reads up to 1000 bytes; the rest of the buffer is zero.
int16_t open_and_read(const std::string& path, uint8_t* buf, int16_t& handle, uint16_t& got) {
    std::memset(buf, 0, kHead);
    handle = file_open(path, DOS_RDONLY | DOS_BINARY, DOS_S_IREAD);
    if (handle < 0) return ERR_OPEN;
    got = file_read(handle, buf, kHead);
    return 1;
}

bool test_tga(const uint8_t* b, ImageInfo* info) {
    uint8_t map = b[1], type = b[2];
    if (map > 1) return false;
    if (!(type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11)) return false;
    if ((type == 1 || type == 9) && (map != 1 || b[16] != 8)) return false;
    if (get_le16(b + 8) > 2000 || get_le16(b + 10) > 2000) return false;
    if (get_le16(b + 12) > 4000 || get_le16(b + 14) > 4000 || b[16] > 32) return false;
    info->format = FMT_TGA;
    info->width = get_le16(b + 12);
    info->height = get_le16(b + 14);
    info->bits = b[16];
    return true;
}

bool test_bmp(const uint8_t* b, ImageInfo* info) {
    if (get_le16(b) != 0x4D42) return false;
    info->format = FMT_BMP;
    uint32_t hsize = get_le32(b + 14);
    if (hsize == 12) {  // OS/2 1.x: 16-bit sizes
        info->width = get_le16(b + 18);
        info->height = get_le16(b + 20);
        info->bits = get_le16(b + 24);
        int16_t bits = static_cast<int16_t>(info->bits);
        return bits >= 1 && bits <= 32;
    }
    if (hsize < 16) return false;
    // Windows 3 and later (40, 108, 124 bytes) and OS/2 2.x (16..64): 32-bit sizes; a
    // negative height marks a top-down file.
    int32_t w = static_cast<int32_t>(get_le32(b + 18));
    uint32_t h = get_le32(b + 22);
    // 80000000h has no positive counterpart: no picture has that many rows.
    if (h == 0x80000000u) return false;
    if (h & 0x80000000u) h = 0u - h;
    info->width = static_cast<uint16_t>(w);
    info->height = static_cast<uint16_t>(h);
    info->bits = get_le16(b + 28);
    return true;
}

bool test_pcx(const uint8_t* b, ImageInfo* info) {
    if (b[0] != 10 || (b[1] != 5 && b[1] != 3)) return false;
    info->format = FMT_PCX;
    info->width = wrapu16(uint32_t(get_le16(b + 8)) - get_le16(b + 4) + 1);
    info->height = wrapu16(uint32_t(get_le16(b + 10)) - get_le16(b + 6) + 1);
    info->bits = static_cast<uint16_t>(b[3] * b[65]);
    return true;
}

bool test_tif(int16_t h, ImageInfo* info) {
    if (dos_seek(h, 0, DOS_SEEK_SET) != 0) return false;
    TiffHeader hdr;
    TiffInfo ti;
    if (!tif_read_header(h, &hdr)) return false;
    bool ok = tif_read_ifd(h, &hdr, &ti) == 1;
    tif_info_free(&ti);
    if (!ok) return false;
    if (ti.compression == 1 || ti.compression == 32773)
        info->format = FMT_TIF;
    else if (ti.compression == 6)
        info->format = FMT_JTIF;
    else
        return false;
    info->width = ti.width;
    info->height = ti.height;
    info->bits = ti.bits;
    return true;
}

bool test_gif(int16_t h, ImageInfo* info) {
    if (dos_seek(h, 0, DOS_SEEK_SET) != 0) return false;
    uint8_t b[13];
    if (file_read(h, b, 13) != 13) return false;
    if (std::memcmp(b, "GIF", 3) != 0) return false;
    if (b[10] & 0x80) {
        int32_t skip = 3 * (1 << ((b[10] & 7) + 1));
        if (dos_seek(h, skip, DOS_SEEK_CUR) < 0) return false;
    }
    uint8_t d[10];
    if (file_read(h, d, 1) != 1 || d[0] != ',') return false;
    if (file_read(h, d + 1, 9) != 9) return false;
    info->format = FMT_GIF;
    info->width = get_le16(d + 5);
    info->height = get_le16(d + 7);
    info->bits = static_cast<uint16_t>((b[10] & 7) + 1);
    return true;
}

bool test_zolt(const uint8_t* b, ImageInfo* info) {
    if (std::memcmp(b, "ZOLT", 4) != 0) return false;
    info->format = FMT_ZOLT;
    info->width = get_le16(b + 16);
    info->height = get_le16(b + 18);
    if (b[6] >= 0x80) info->height = wrapu16(uint32_t(info->height) * 2);
    info->bits = (b[6] & 0x7F) >= 0x40 ? 8 : 24;
    return true;
}

int find_soi(const uint8_t* b) {
    for (int i = 0; i <= 997; ++i)
        if (b[i] == 0xFF && b[i + 1] == 0xD8 && b[i + 2] == 0xFF) return i;
    return -1;
}

// Walks the marker segments from the SOI to the first SOF0 for the picture's size. Segments
// are passed by seeking, whatever their length, so long comments or EXIF blocks do no harm.
bool test_jpeg(int16_t h, const uint8_t* head, ImageInfo* info) {
    int soi = find_soi(head);
    if (soi < 0) return false;
    info->format = FMT_JFIF;
    info->bits = 24;
    info->width = info->height = 0;
    if (dos_seek(h, soi, DOS_SEEK_SET) != soi) return true;
    uint8_t m[2];
    if (file_read(h, m, 2) != 2 || m[0] != 0xFF || m[1] != 0xD8) return true;
    for (int seg = 0; seg < 100; ++seg) {
        if (file_read(h, m, 2) != 2) return true;  // ends without a size
        uint8_t l[2];
        if (file_read(h, l, 2) != 2) return true;
        uint16_t len = get_be16(l);
        if (len < 2) {
            info->format = 0;
            return false;
        }
        if (m[0] == 0xFF && m[1] == 0xC0) {
            uint8_t s[5];
            if (len < 7 || file_read(h, s, 5) != 5) return true;
            info->height = get_be16(s + 1);
            info->width = get_be16(s + 3);
            return true;
        }
        if (dos_seek(h, len - 2, DOS_SEEK_CUR) < 0) return true;
    }
    return true;
}

// Whether the marker segments after the SOI at `soi` lead to a frame header (SOFn). A JPEG
// signature that stands inside other data (the pixels of a TGA file, say) is followed by
// bytes that are no chain of segments.
bool jpeg_reaches_frame(int16_t h, int soi) {
    if (dos_seek(h, soi + 2, DOS_SEEK_SET) != soi + 2) return false;
    for (int seg = 0; seg < 100; ++seg) {
        uint8_t m[4];
        if (file_read(h, m, 4) != 4 || m[0] != 0xFF) return false;
        const uint8_t k = m[1];
        if (k >= 0xC0 && k <= 0xCF && k != 0xC4 && k != 0xC8 && k != 0xCC) return true;
        // Markers without a length, or the scan: no frame header came before them.
        if (k == 0x01 || k == 0xFF || (k >= 0xD0 && k <= 0xDA)) return false;
        uint16_t len = get_be16(m + 2);
        if (len < 2 || dos_seek(h, len - 2, DOS_SEEK_CUR) < 0) return false;
    }
    return false;
}

}  // namespace

int16_t read_image_info(const std::string& path, ImageInfo* info) {
    uint8_t b[kHead];
    int16_t h;
    uint16_t got;
    if (open_and_read(path, b, h, got) != 1) return ERR_OPEN;
    if (got == 0) {
        // a file only read: its close has nothing to report
        (void)dos_close(h);
        return ERR_READ;
    }
    info->format = 0;
    info->width = info->height = info->bits = 0;
    int32_t len = dos_filelength(h);
    info->length = len < 0 ? 0 : static_cast<uint32_t>(len);
    bool ok = test_tga(b, info) || test_bmp(b, info) || test_pcx(b, info) || test_tif(h, info) || test_gif(h, info) ||
              test_zolt(b, info) || test_jpeg(h, b, info);
    // a file only read: its close has nothing to report
    (void)dos_close(h);
    return ok ? 1 : ERR_BAD_FORMAT;
}

int16_t probe_file_type(const std::string& path) {
    probe_tga_depth = 0;
    uint8_t b[kHead];
    int16_t h;
    uint16_t got;
    if (open_and_read(path, b, h, got) != 1) return PROBE_NONE;
    probe_bits = probe_tga_depth = b[16];
    probe_width = static_cast<int16_t>(get_le16(b + 12));
    probe_height = static_cast<int16_t>(get_le16(b + 14));
    int16_t kind;
    if (std::memcmp(b, "ZOLT", 4) == 0) {
        zolt_image_type = b[6];
        zolt_map_type = b[5];
        kind = PROBE_ZOLT;
    } else if (b[0] == 10 && (b[1] == 5 || b[1] == 3) && b[2] == 1) {
        kind = PROBE_PCX;
    } else if (std::memcmp(b, "GIF", 3) == 0) {
        kind = PROBE_GIF;
    } else if (std::memcmp(b, "II*", 3) == 0) {
        kind = PROBE_TIF;
        // a file only read: its close has nothing to report
        (void)dos_close(h);
        h = file_open(path, DOS_RDONLY | DOS_BINARY, DOS_S_IREAD);
        if (h < 0) return PROBE_NONE;
        uint8_t hd[10];
        if (file_read(h, hd, 10) == 10) {
            uint16_t count = get_le16(hd + 8);
            for (uint16_t i = 0; i < count && i < 23; ++i) {
                uint8_t e[12];
                if (file_read(h, e, 12) != 12) break;
                if (get_le16(e) == 259) {
                    if (get_le32(e + 8) == 6) kind = PROBE_JTIF;
                    break;
                }
            }
        }
    } else if (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == '*') {
        kind = PROBE_TIF;
    } else if (b[0] == 'B' && b[1] == 'M') {
        kind = PROBE_BMP;
    } else if (int soi = find_soi(b); soi == 0 || (soi > 0 && jpeg_reaches_frame(h, soi))) {
        // A signature after the start counts only when a frame header follows it; otherwise
        // the file may still be a TGA whose pixels happen to hold those bytes.
        kind = PROBE_JFIF;
    } else if (probe_width != 0 && probe_height != 0 && probe_tga_depth >= 8 && probe_tga_depth <= 32) {
        kind = PROBE_TGA;
    } else {
        kind = PROBE_NONE;
    }
    // a file only read: its close has nothing to report
    (void)dos_close(h);
    if (kind == PROBE_PCX || kind == PROBE_GIF || kind == PROBE_TIF || kind == PROBE_BMP) {
        ImageInfo info;
        if (read_image_info(path, &info) != 1) return PROBE_NONE;
        probe_bits = static_cast<int16_t>(info.bits);
    }
    return kind;
}
