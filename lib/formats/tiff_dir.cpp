/*
 * Parses a TIFF header and its first directory into a TiffInfo, in either byte order.
 * tif_read_header checks the byte-order mark and magic, seeks to the directory and reads its entry
 * count, leaving the file at the first entry; tif_read_ifd then reads each 12-byte entry, loads
 * the strip tables into blocks the TiffInfo owns, checks the depth and derives a single strip's
 * byte count when none is given.
 */
#include "lib/formats/tiff_dir.hpp"

#include "lib/buffer/byte_order.hpp"
#include "lib/buffer/util.hpp"

// Set by each tif_read_ifd: 8 on entry, then the BitsPerSample value, whether or not the depth
// then passes.
int16_t tif_sample_bits = 8;

namespace {

constexpr uint16_t TIFF_SHORT = 3, TIFF_LONG = 4, TIFF_RATIONAL = 5;

uint16_t order16(const uint8_t* p, uint8_t order) { return order == 'I' ? get_le16(p) : get_be16(p); }
uint32_t order32(const uint8_t* p, uint8_t order) { return order == 'I' ? get_le32(p) : get_be32(p); }

// Reads a strip table of count entries of the entry's type into a fresh block that ends in 0.
uint32_t* read_table(int16_t file, uint8_t order, uint16_t type, uint32_t count, const uint8_t* field) {
    // One slot more for the terminating 0; callers mask count to 16 bits, so the size cannot
    // overflow.
    uint32_t* t = static_cast<uint32_t*>(far_alloc((count + 1) * 4));
    if (!t) return nullptr;
    unsigned size = type == TIFF_SHORT ? 2 : 4;
    // Values that take at most 4 bytes stand in the field itself (one value, or two SHORTs);
    // otherwise the field is the offset of the values, read one at a time.
    if (count == 1) {
        t[0] = size == 2 ? order16(field, order) : order32(field, order);
    } else if (size == 2 && count == 2) {
        t[0] = order16(field, order);
        t[1] = order16(field + 2, order);
    } else {
        if (dos_seek(file, static_cast<int32_t>(order32(field, order)), DOS_SEEK_SET) < 0) {
            far_free(t);
            return nullptr;
        }
        for (uint32_t i = 0; i < count; ++i) {
            uint8_t b[4];
            if (file_read(file, b, static_cast<uint16_t>(size)) != size) {
                far_free(t);
                return nullptr;
            }
            t[i] = size == 2 ? order16(b, order) : order32(b, order);
        }
    }
    t[count] = 0;
    return t;
}

// The sample sizes of tag 258: one value, or a block of them that must all be equal.
bool sample_size(int16_t file, uint8_t order, uint16_t type, uint32_t count, const uint8_t* field, uint16_t& out) {
    // The count cap of 16 keeps the values within buf (16 LONGs are 64 bytes). An RGB file's 8,8,8
    // gives 8; 8,8,16 is refused.
    if (type != TIFF_SHORT && type != TIFF_LONG) return false;
    unsigned size = type == TIFF_SHORT ? 2 : 4;
    if (count == 0 || count > 16) return false;
    uint8_t buf[64];
    const uint8_t* p = field;
    if (count * size > 4) {
        if (dos_seek(file, static_cast<int32_t>(order32(field, order)), DOS_SEEK_SET) < 0) return false;
        if (file_read(file, buf, static_cast<uint16_t>(count * size)) != count * size) return false;
        p = buf;
    }
    uint32_t first = size == 2 ? order16(p, order) : order32(p, order);
    for (uint32_t i = 1; i < count; ++i) {
        uint32_t v = size == 2 ? order16(p + i * size, order) : order32(p + i * size, order);
        if (v != first) return false;
    }
    if (first > 32) return false;
    out = static_cast<uint16_t>(first);
    return true;
}

}  // namespace

// A short read is not reported: the missing bytes stay 0.
uint16_t tif_get16(int16_t file, uint8_t order) {
    uint8_t b[2] = {0, 0};
    file_read(file, b, 2);
    return order16(b, order);
}

uint32_t tif_get32(int16_t file, uint8_t order) {
    uint8_t b[4] = {0, 0, 0, 0};
    file_read(file, b, 4);
    return order32(b, order);
}

// 'II' and 'MM' read the same in either byte order, so get_le16 tells them apart.
int16_t tif_read_header(int16_t file, TiffHeader* hdr) {
    uint8_t b[2];
    if (file_read(file, b, 2) != 2) return 0;
    uint16_t w = get_le16(b);
    if (w == 0x4D4D)
        hdr->order = 'M';
    else if (w == 0x4949)
        hdr->order = 'I';
    else
        return 0;
    hdr->magic = tif_get16(file, hdr->order);
    if (hdr->magic != 42) return 0;
    hdr->ifd_offset = tif_get32(file, hdr->order);
    // dos_seek takes an int32, and the seek must report exactly the asked position.
    if (hdr->ifd_offset > 0x7FFFFFFF ||
        dos_seek(file, static_cast<int32_t>(hdr->ifd_offset), DOS_SEEK_SET) != static_cast<int32_t>(hdr->ifd_offset))
        return 0;
    uint8_t c[2];
    if (file_read(file, c, 2) != 2) return 0;
    hdr->entry_count = order16(c, hdr->order);
    return 1;
}

void tif_info_free(TiffInfo* info) {
    far_free(info->strip_offsets);
    far_free(info->strip_counts);
    info->strip_offsets = nullptr;
    info->strip_counts = nullptr;
}

int16_t tif_read_ifd(int16_t file, const TiffHeader* hdr, TiffInfo* info) {
    *info = TiffInfo{};
    tif_sample_bits = 8;
    uint8_t order = hdr->order;
    int32_t pos = dos_tell(file);
    if (pos < 0) return 0;
    uint16_t sample_bits = 8;
    uint16_t samples = 1;
    uint32_t offsets_len = 0, counts_len = 0;
    auto fail = [&]() {
        tif_info_free(info);
        return int16_t{0};
    };
    for (uint16_t i = 0; i < hdr->entry_count; ++i) {
        // Each entry is sought by its index, because read_table and sample_size move the file to
        // out-of-line values.
        int32_t at = pos + 12 * int32_t(i);
        if (dos_seek(file, at, DOS_SEEK_SET) != at) return fail();
        uint8_t e[12];
        if (file_read(file, e, 12) != 12) return fail();
        uint16_t tag = order16(e, order);
        uint16_t type = order16(e + 2, order);
        uint32_t count = order32(e + 4, order);
        const uint8_t* field = e + 8;
        uint32_t value;
        // SHORT counts are kept to 16 bits and the value taken from the first two bytes, except
        // for ColorMap, whose 768 values never fit inline, so its field is read as a 32-bit
        // offset. For RATIONAL the value is the offset of the two numbers. Other types are
        // skipped.
        if (type == TIFF_SHORT) {
            count &= 0xFFFF;
            value = tag == 320 ? order32(field, order) : order16(field, order);
        } else if (type == TIFF_LONG || type == TIFF_RATIONAL) {
            value = order32(field, order);
        } else {
            continue;
        }
        switch (tag) {
            // A LONG size past 16 bits is kept as 0 (no reader takes it), never cut short.
            case 256: info->width = value > 0xFFFF ? 0 : static_cast<uint16_t>(value); break;
            case 257: info->height = value > 0xFFFF ? 0 : static_cast<uint16_t>(value); break;
            case 284: info->planar = static_cast<uint16_t>(value); break;
            // samples is set by whichever of tags 258 and 277 comes later.
            case 258:
                if (!sample_size(file, order, type, count, field, sample_bits)) return fail();
                samples = static_cast<uint16_t>(count);
                break;
            case 277: samples = static_cast<uint16_t>(value); break;
            case 259: info->compression = static_cast<uint16_t>(value); break;
            // Masked to 16 bits, so -1 stays free to mean the tag is absent.
            case 262: info->photometric = static_cast<int32_t>(value & 0xFFFF); break;
            // 1, 2, 5 and 6 start at the top row; any other value, 0 included, is bottom-up.
            // Without the tag the default top-down stays.
            case 274:
                info->orientation =
                    (value == 1 || value == 2 || value == 5 || value == 6) ? ORIENT_TOP_DOWN : ORIENT_BOTTOM_UP;
                break;
            // Triples of R, G, B values: 768 give 256 entries.
            case 320:
                info->colormap_offset = value & 0x7FFFFFFF;
                info->colormap_count = static_cast<uint16_t>(count);
                info->palette_entries = static_cast<uint16_t>(count / 3);
                break;
            case 273:
            case 279: {
                if (type == TIFF_RATIONAL) return fail();
                count &= 0xFFFF;
                if (count == 0) return fail();
                uint32_t* t = read_table(file, order, type, count, field);
                if (!t) return fail();
                if (tag == 273) {
                    far_free(info->strip_offsets);  // a repeated tag replaces the table
                    info->strip_offsets = t;
                    offsets_len = count;
                } else {
                    far_free(info->strip_counts);
                    info->strip_counts = t;
                    counts_len = count;
                }
                break;
            }
            default: break;
        }
    }
    tif_sample_bits = static_cast<int16_t>(sample_bits);
    // Three samples of 8 give 24.
    uint32_t bits = uint32_t(samples) * sample_bits;
    bool depth_ok = (samples == 1 && (sample_bits == 1 || sample_bits == 4 || sample_bits == 8)) ||
                    (samples == 3 && sample_bits == 8);
    if (!depth_ok) return fail();
    info->bits = static_cast<uint16_t>(bits);
    info->samples = samples;
    // A directory without StripOffsets (a tiled JPEG-in-TIFF file) has no strips: strip_count
    // stays 0 and strip_offsets null, which the strip readers refuse.
    if (!info->strip_counts) {
        if (offsets_len > 1) return fail();  // several strips and no way to know their lengths
        // 65535 x 65535 pixels of 24 bits pass 32 bits: counted in 64, and a strip that no
        // 32-bit count can describe is refused. Rows of 1 and 4 bits start on a byte.
        uint64_t n = uint64_t(info->width) * info->height;
        // Width 10 and height 4 at 1 bit give 2 bytes a row, 8 in all; 65535 by 65535 still fits
        // 32 bits at 8 bits but not at 24.
        if (info->bits == 24)
            n *= 3;
        else if (info->bits == 1)
            n = uint64_t((info->width + 7) / 8) * info->height;
        else if (info->bits == 4)
            n = uint64_t((info->width + 1) / 2) * info->height;
        if (n > 0xFFFFFFFFu) return fail();
        info->strip_counts = static_cast<uint32_t*>(far_alloc(8));
        if (!info->strip_counts) return fail();
        info->strip_counts[0] = static_cast<uint32_t>(n);
        info->strip_counts[1] = 0;
        counts_len = 1;
    }
    // Both tables are walked together: only as many strips as both describe.
    info->strip_count = static_cast<uint16_t>(offsets_len < counts_len ? offsets_len : counts_len);
    // Each table holds its own length plus one, and strip_count is the smaller length, so this
    // index is in both; the longer table is cut short here. Without StripOffsets strip_count is 0.
    if (info->strip_offsets) info->strip_offsets[info->strip_count] = 0;
    info->strip_counts[info->strip_count] = 0;
    return 1;
}
