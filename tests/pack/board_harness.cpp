/*
 * Feeds a picture held in memory through the coprocessor driver and collects its output into a
 * memory file. encode turns RGB pixels into rows of B, G, R (optionally padded) or 5-5-5 words and
 * builds a CodecSetup with the standard tables scaled by quality. It then starts the board, hands
 * it each band of up to 8 rows one slice at a time, flushes and frees the table cache. The driver
 * calls mem_write for every buffer it fills. mem_file_reset has to come before encode so the bytes
 * and the call log start empty. wrap_jfif puts the JPEG marker segments around a scan so that a
 * standard decoder can read it.
 */
#include "board_harness.hpp"

#include <cstdio>
#include <cstring>

#include "apps/pack/board_regs.hpp"
#include "apps/pack/board_setup.hpp"
#include "apps/pack/board_tables.hpp"
#include "apps/pack/board_transfer.hpp"
#include "apps/pack/enc_output.hpp"

namespace ph {

// One file shared by every caller. Its contents last until mem_file_reset.
MemFile& mem_file() {
    static MemFile f;
    return f;
}

void mem_file_reset(std::vector<uint16_t> capacities) {
    // Also clears the call log and the failure setting. capacities must not be empty, because
    // mem_write takes the next capacity modulo its size.
    mem_file() = MemFile{};
    mem_file().capacities = std::move(capacities);
}

// On entry, *buffer and *count describe the bytes the driver filled; a count of 0 only asks for a
// buffer. fail_at is compared with the 1-based call number, and a failing call returns before
// anything is written. Other positions than CODEC_NO_POSITION seek first, and the file grows when
// a write runs past its end. The last parameter is ignored.
int16_t mem_write(uint8_t** buffer, uint32_t position, uint16_t* count, uint16_t) {
    MemFile& f = mem_file();
    f.calls.push_back({position, *count});
    if (f.fail_at && f.calls.size() == f.fail_at) return f.fail_status;
    if (position != CODEC_NO_POSITION) f.pos = position;
    if (*count) {
        if (f.bytes.size() < f.pos + *count) f.bytes.resize(f.pos + *count);
        std::memcpy(f.bytes.data() + f.pos, *buffer, *count);
        f.pos += *count;
    }
    uint16_t cap = f.capacities[f.next_cap % f.capacities.size()];
    f.next_cap++;
    // Each call hands out a fresh buffer of the next capacity filled with CDh. assign can
    // reallocate, so a pointer from an earlier call must not be kept.
    f.buffer.assign(cap, 0xCD);
    *buffer = f.buffer.data();
    *count = cap;
    return 0;
}

EncodeResult encode(const Picture& pic, uint16_t quality, int bpp, uint16_t mcus_per_slice, uint16_t restart) {
    EncodeResult r;
    const uint16_t w = pic.width, h = pic.height;
    // Padded to whole 16x8 MCUs; for example 70x46 becomes 80x48.
    const uint32_t pw = (w + 15u) / 16 * 16, ph = (h + 7u) / 8 * 8;
    // With mcus_per_slice 0, the largest m up to 64 that divides the MCU count across is chosen.
    // 80 pixels (5 MCUs) gives 5, and 1040 pixels (65 MCUs) gives 13.
    if (!mcus_per_slice) {
        for (uint16_t m = 64; m >= 1; --m)
            if ((pw / 16) % m == 0) {
                mcus_per_slice = m;
                break;
            }
    }
    const uint32_t sw = 16u * mcus_per_slice;

    static PixelLayout layout;
    // Reset on every call, so settings for one bpp do not carry into the next encode.
    layout = PixelLayout{};
    if (bpp == 2) {
        layout.channel_bits[0] = layout.channel_bits[1] = layout.channel_bits[2] = 5;
        layout.pad_bits[2] = 1;
    } else if (bpp == 4) {
        layout.pad_bits[2] = 8;
    }
    static const uint16_t hs[4] = {2, 1, 1, 0}, vs[4] = {1, 1, 1, 0};

    // Rows as the library keeps them: B, G, R (+ pad), or 5-5-5 words.
    std::vector<std::vector<uint8_t>> rows(h, std::vector<uint8_t>(size_t(w) * bpp));
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* p = &pic.pixels[(size_t(y) * w + x) * 3];
            uint8_t* q = &rows[y][size_t(x) * bpp];
            if (bpp == 2) {
                // Red's top five bits go to bits 10..14, green's to 5..9 and blue's to 0..4,
                // stored low byte first. Grey 128 gives 4210h, the bytes 10h and 42h.
                uint16_t v = static_cast<uint16_t>(((p[0] >> 3) << 10) | ((p[1] >> 3) << 5) | (p[2] >> 3));
                q[0] = v & 0xFF;
                q[1] = v >> 8;
            } else {
                q[0] = p[2];
                q[1] = p[1];
                q[2] = p[0];
                if (bpp == 4) q[3] = 0;
            }
        }

    (void)jpeg_scale_qtable(STD_LUMA_QUANT, quality, r.qluma);      // a quality in 1..255: it cannot fail
    (void)jpeg_scale_qtable(STD_CHROMA_QUANT, quality, r.qchroma);  // a quality in 1..255: it cannot fail
    CodecSetup s;
    s.mcus_per_slice = mcus_per_slice;
    // MCU rows times slices per row; 80x48 with 5-MCU slices gives 6 x 1 = 6.
    s.slices_per_tile = (ph / 8) * (pw / sw);
    s.layout_kind = 0;
    s.restart_interval = restart;
    s.channel_bits = layout.channel_bits;
    s.pad_bits = layout.pad_bits;
    s.color_config = CC_YCBCR;
    s.h_samp = hs;
    s.v_samp = vs;
    s.quant_tables[0] = r.qluma;
    s.quant_tables[1] = s.quant_tables[2] = r.qchroma;
    s.dc_tables[0] = STD_LUMA_DC;
    s.dc_tables[1] = s.dc_tables[2] = STD_CHROMA_DC;
    s.ac_tables[0] = STD_LUMA_AC;
    s.ac_tables[1] = s.ac_tables[2] = STD_CHROMA_AC;

    jpeg_output_reset(mem_write);
    r.status = board_start_compress(&s);
    if (!r.status) r.status = board_output_start();
    // The loops stop at the first nonzero status.
    for (uint32_t y0 = 0; y0 < ph && !r.status; y0 += 8)
        for (uint32_t x0 = 0; x0 < pw && !r.status; x0 += sw) {
            // Only the real rows and pixels are passed. Every band and slice starts inside the
            // picture, so each call gets at least one of each, and the rest up to 8 x sw is left
            // to the driver.
            uint16_t n = static_cast<uint16_t>(std::min<uint32_t>(8, h - y0));
            uint16_t px = static_cast<uint16_t>(std::min<uint32_t>(sw, w - x0));
            std::vector<uint8_t*> ptrs(n);
            for (uint16_t i = 0; i < n; ++i) ptrs[i] = rows[y0 + i].data() + size_t(x0) * bpp;
            r.status = board_transfer_band(px, n, ptrs.data());
        }
    // Even after a failure the cache is freed and the bytes written so far are returned.
    if (!r.status) r.status = jpeg_output_flush();
    jpeg_free_table_cache();
    r.scan = mem_file().bytes;
    return r;
}

namespace {
// The two-byte big-endian length counts itself but not the marker.
void seg(std::vector<uint8_t>& o, uint8_t marker, const std::vector<uint8_t>& body) {
    o.push_back(0xFF);
    o.push_back(marker);
    size_t len = body.size() + 2;
    o.push_back(static_cast<uint8_t>(len >> 8));
    o.push_back(static_cast<uint8_t>(len));
    o.insert(o.end(), body.begin(), body.end());
}
// n is the sum of the 16 counts, so the class/id byte, the counts and exactly n values are copied.
void huff(std::vector<uint8_t>& b, uint8_t tc_th, const uint8_t* t) {
    b.push_back(tc_th);
    size_t n = 0;
    for (int k = 0; k < 16; ++k) n += t[k];
    b.insert(b.end(), t, t + 16 + n);
}
}  // namespace

std::vector<uint8_t> wrap_jfif(const std::vector<uint8_t>& scan, uint16_t width, uint16_t height,
                               const uint8_t* qluma_zz, const uint8_t* qchroma_zz, uint16_t restart) {
    std::vector<uint8_t> o{0xFF, 0xD8};
    seg(o, 0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
    std::vector<uint8_t> dqt{0};
    dqt.insert(dqt.end(), qluma_zz, qluma_zz + 64);
    dqt.push_back(1);
    dqt.insert(dqt.end(), qchroma_zz, qchroma_zz + 64);
    seg(o, 0xDB, dqt);
    if (restart) seg(o, 0xDD, {uint8_t(restart >> 8), uint8_t(restart)});
    // Component 1 is sampled 2x1 with quantiser table 0, and components 2 and 3 are sampled 1x1
    // with table 1, matching the setup encode uses.
    seg(o, 0xC0,
        {8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width), 3, 1, 0x21, 0, 2, 0x11, 1, 3,
         0x11, 1});
    std::vector<uint8_t> dht;
    huff(dht, 0x00, STD_LUMA_DC);
    huff(dht, 0x10, STD_LUMA_AC);
    huff(dht, 0x01, STD_CHROMA_DC);
    huff(dht, 0x11, STD_CHROMA_AC);
    seg(o, 0xC4, dht);
    // Component 1 uses Huffman tables 0/0, components 2 and 3 use 1/1, over the full spectral
    // range 0..63.
    seg(o, 0xDA, {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0});
    o.insert(o.end(), scan.begin(), scan.end());
    o.push_back(0xFF);
    o.push_back(0xD9);
    return o;
}

}  // namespace ph
