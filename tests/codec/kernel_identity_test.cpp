// The decoder's fast forms give the same bytes as its plain forms: whole pictures decoded with
// every choice of vector form (plain, SSE2, AVX2 and AVX-512 where the processor has them) and
// of entropy decoding (two-level lookup, one-lookup fast path), read in large and in tiny
// chunks, and the transform and colour converters on random blocks over the whole 16-bit range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lib/buffer/util.hpp"
#include "lib/codec/codec_kernels.hpp"
#include "lib/codec/codec_params.hpp"
#include "lib/codec/codec_services.hpp"
#include "lib/codec/decode_driver.hpp"
#include "lib/codec/jpeg_color.hpp"
#include "lib/codec/jpeg_idct.hpp"
#include "platform/dos/files.hpp"
#include "support/codec_test_support.hpp"
#include "support/test_support.hpp"

using namespace ct;

namespace {

struct Form {
    const char* name;
    uint16_t vector;
    uint16_t huffman_fast;
    uint16_t chunk;
};

// The forms to compare with the plain one (two-level lookup, plain loops, large chunks).
std::vector<Form> fast_forms() {
    std::vector<Form> forms = {{"plain_fast_huffman", KERNEL_PLAIN, 1, 4096},
                               {"plain_tiny_chunks", KERNEL_PLAIN, 0, 5}};
    if (codec_best_vector() >= KERNEL_SSE2) {
        forms.push_back({"sse2", KERNEL_SSE2, 1, 4096});
        forms.push_back({"sse2_tiny_chunks", KERNEL_SSE2, 1, 3});
    }
    if (codec_best_vector() >= KERNEL_AVX2) {
        forms.push_back({"avx2", KERNEL_AVX2, 1, 4096});
        forms.push_back({"avx2_odd_chunks", KERNEL_AVX2, 1, 77});
        forms.push_back({"avx2_two_level", KERNEL_AVX2, 0, 4096});
    }
    if (codec_best_vector() >= KERNEL_AVX512) {
        forms.push_back({"avx512", KERNEL_AVX512, 1, 4096});
        forms.push_back({"avx512_two_level_odd_chunks", KERNEL_AVX512, 0, 77});
    }
    return forms;
}

// Sets the forms for the life of a scope.
struct KernelScope {
    KernelScope(uint16_t vector, uint16_t fast) {
        codec_kernels.vector = vector;
        codec_kernels.huffman_fast = fast;
    }
    ~KernelScope() { codec_kernels_reset(); }
};

Decoded decode_with(const Bytes& stream, uint16_t mode, ct::DecodeOptions o, uint16_t vector, uint16_t fast,
                    uint16_t chunk) {
    KernelScope k(vector, fast);
    o.chunk = chunk;
    return decode(stream, mode, o);
}

// The plain form's status.
int16_t expect_all_forms_equal(const Bytes& stream, uint16_t mode, const ct::DecodeOptions& o,
                               const std::string& what) {
    Decoded plain = decode_with(stream, mode, o, KERNEL_PLAIN, 0, 4096);
    for (const Form& f : fast_forms()) {
        Decoded fast = decode_with(stream, mode, o, f.vector, f.huffman_fast, f.chunk);
        EXPECT_EQ(fast.status, plain.status) << what << " " << f.name;
        EXPECT_EQ(fast.bands, plain.bands) << what << " " << f.name;
        EXPECT_EQ(fast.pixels.size(), plain.pixels.size()) << what << " " << f.name;
        if (fast.pixels.size() != plain.pixels.size()) continue;
        size_t first = 0;
        while (first < plain.pixels.size() && fast.pixels[first] == plain.pixels[first]) ++first;
        EXPECT_EQ(first, plain.pixels.size()) << what << " " << f.name << ": first differing byte";
    }
    return plain.status;
}

struct IdentityCase {
    const char* name;
    int width, height;
    int channels;
    std::string options;  // cjpeg's
    uint16_t bpp;
    int own_quality;  // 0: a JFIF file; else an own-format file of the scan at this quality
};

void PrintTo(const IdentityCase& c, std::ostream* os) { *os << c.name; }

class KernelIdentity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(KernelIdentity, FastFormsGiveThePlainFormsBytes) {
    const IdentityCase& c = GetParam();
    Picture pic = make_picture(c.width, c.height, c.channels, 11);
    std::string options = c.options;
    if (c.own_quality) options = own_tables_options(uint16_t(c.own_quality)) + " " + options;
    Bytes jpeg = cjpeg(pic, options);
    ct::DecodeOptions o;
    o.bytes_per_pixel = c.bpp;
    if (!c.own_quality) {
        EXPECT_EQ(expect_all_forms_equal(jpeg, CODEC_JFIF, o, c.name), 0);
        // damaged data: flipped bytes in the scan and a cut end decode the same way in every form
        Bytes damaged = jpeg;
        std::mt19937 rng(7);
        size_t scan_start = damaged.size() - scan_of(jpeg).size() - 2;
        for (int i = 0; i < 6; ++i)
            damaged[scan_start + rng() % (damaged.size() - scan_start - 2)] ^= uint8_t(1 + rng() % 255);
        expect_all_forms_equal(damaged, CODEC_JFIF, o, std::string(c.name) + " damaged");
        Bytes cut(jpeg.begin(), jpeg.begin() + long(scan_start + (jpeg.size() - scan_start) / 2));
        expect_all_forms_equal(cut, CODEC_JFIF, o, std::string(c.name) + " cut");
        return;
    }
    uint8_t flags = (c.options.find("1x1") != std::string::npos ? ZH_FULL_CHROMA : 0) | (c.channels == 1 ? ZH_GREY : 0);
    Bytes own = own_file(scan_of(jpeg), uint16_t(c.width), uint16_t(c.height), uint16_t(c.own_quality), flags);
    ZoltHeader h;
    zolt_header_decode(own.data() + 4, &h);
    o.zolt = &h;
    if (c.channels == 1) o.frame_components = 1;  // the decode driver's reading of ZH_GREY
    EXPECT_EQ(expect_all_forms_equal(own, CODEC_ZOLT, o, c.name), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, KernelIdentity,
    ::testing::Values(IdentityCase{"q1_h2", 64, 48, 3, "-quality 1 -baseline -sample 2x1", 3, 0},
                      IdentityCase{"q50_h1_odd", 37, 21, 3, "-quality 50 -sample 1x1", 3, 0},
                      IdentityCase{"q95_h2v2_odd_32bit", 101, 67, 3, "-quality 95 -sample 2x2", 4, 0},
                      IdentityCase{"q100_h1_555", 40, 33, 3, "-quality 100 -sample 1x1", 2, 0},
                      IdentityCase{"q75_h2v2_555", 50, 35, 3, "-quality 75 -sample 2x2", 2, 0},
                      IdentityCase{"q90_h2_32bit", 47, 16, 3, "-quality 90 -sample 2x1", 4, 0},
                      IdentityCase{"grey_q50_odd", 45, 19, 1, "-quality 50 -grayscale", 3, 0},
                      IdentityCase{"grey_q95_555", 31, 40, 1, "-quality 95 -grayscale", 2, 0},
                      IdentityCase{"grey_q20_tiny", 9, 7, 1, "-quality 20 -baseline -grayscale", 3, 0},
                      IdentityCase{"restart_each_row", 96, 40, 3, "-quality 75 -sample 2x1 -restart 1", 3, 0},
                      IdentityCase{"restart_3_blocks", 53, 37, 3, "-quality 50 -sample 2x2 -restart 3B", 3, 0},
                      IdentityCase{"restart_grey", 29, 30, 1, "-quality 60 -grayscale -restart 2B", 3, 0},
                      IdentityCase{"own_q255_h2", 33, 9, 3, "-sample 2x1", 2, 255},
                      IdentityCase{"own_q50_h2", 80, 24, 3, "-sample 2x1", 3, 50},
                      IdentityCase{"own_q1_full", 17, 30, 3, "-sample 1x1", 4, 1}),
    [](const ::testing::TestParamInfo<IdentityCase>& i) { return std::string(i.param.name); });

// Windows that cut MCUs on every side, and narrow bands, take the partly visible MCUs
// through the scratch rows and the whole ones straight into the rows.
TEST(KernelIdentity, WindowsAndBandsGiveThePlainFormsBytes) {
    struct Window {
        uint16_t x0, y0, x1, y1, band_width, band_height;
    };
    const Window windows[] = {{3, 5, 90, 60, 0, 0},
                              {17, 0, 40, 77, 0, 0},
                              {0, 9, 100, 9, 0, 0},
                              {0, 0, 0xFFFF, 0xFFFF, 32, 16},
                              {5, 3, 70, 70, 48, 16}};
    for (const char* options : {"-quality 70 -grayscale", "-quality 70 -sample 2x2", "-quality 70 -sample 2x1"}) {
        Picture pic = make_picture(101, 78, std::string(options).find("gray") != std::string::npos ? 1 : 3, 13);
        Bytes jpeg = cjpeg(pic, options);
        for (const Window& w : windows) {
            ct::DecodeOptions o;
            o.window_x0 = w.x0;
            o.window_y0 = w.y0;
            o.window_x1 = w.x1;
            o.window_y1 = w.y1;
            o.band_width = w.band_width;
            o.band_height = w.band_height;
            o.budget = 1u << 16;
            std::string what = std::string(options) + " window " + std::to_string(w.x0) + "," + std::to_string(w.y0);
            EXPECT_EQ(expect_all_forms_equal(jpeg, CODEC_JFIF, o, what), 0) << what;
        }
    }
}

// ---- the inner loops on random blocks ----

std::vector<uint16_t> vector_forms() {
    std::vector<uint16_t> v;
    for (uint16_t k = KERNEL_SSE2; k <= codec_best_vector(); ++k) v.push_back(k);
    return v;
}

// Random blocks: small values as real pictures have, and any 16-bit values.
void random_block(std::mt19937& rng, int16_t* b, int kind) {
    for (int i = 0; i < 64; ++i) {
        uint32_t r = rng();
        if (kind == 0)
            b[i] = int16_t(int(r % 41) - 20) * int16_t(i < 10 || r % 5 == 0);
        else if (kind == 1)
            b[i] = int16_t(uint16_t(r));
        else
            b[i] = i == 0 ? int16_t(uint16_t(r)) : 0;  // a DC-only block
    }
}

TEST(KernelIdentity, TransformFormsAgreeOnAnyCoefficients) {
    std::mt19937 rng(3);
    uint8_t qtable[2][64];
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < 64; ++i) qtable[t][i] = uint8_t(t == 0 ? 1 + rng() % 255 : 1 + i % 9);
    const QuantDerived* q[2] = {};
    for (int t = 0; t < 2; ++t) {
        void* p = nullptr;
        ASSERT_EQ(jpeg_quant_derived(DIR_DECODE, qtable[t], &p), 0);
        q[t] = static_cast<const QuantDerived*>(p);
    }
    for (int n = 0; n < 3000; ++n) {
        // four blocks, with the two tables in turn: one at a time, as two pairs and as a quad
        int16_t in[4][64];
        uint16_t last[4];
        const QuantDerived* qs[4] = {q[0], q[1], q[0], q[1]};
        for (int j = 0; j < 4; ++j) {
            random_block(rng, in[j], int(rng() % 3));
            last[j] = uint16_t(rng() % 4 == 0 ? rng() % 64 : 63);
            for (int k = last[j] + 1; k < 64; ++k) in[j][k] = 0;
        }
        int16_t plain[4][64];
        std::memcpy(plain, in, sizeof in);
        for (int j = 0; j < 4; ++j) jpeg_idct(plain[j], qs[j], last[j]);
        int16_t natural[4][64];
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 64; ++k) natural[j][ZIGZAG_ORDER[k]] = in[j][k];
        std::vector<uint16_t> all = vector_forms();
        all.insert(all.begin(), KERNEL_PLAIN);
        for (uint16_t v : all) {
            KernelScope k(v, 1);
            int16_t one[4][64], pair[4][64], quad[4][64];
            std::memcpy(one, natural, sizeof natural);
            std::memcpy(pair, natural, sizeof natural);
            std::memcpy(quad, natural, sizeof natural);
            for (int j = 0; j < 4; ++j) jpeg_idct_natural(one[j], qs[j]);
            for (int j = 0; j < 4; j += 2) jpeg_idct_pair_natural(pair[j], qs[j], pair[j + 1], qs[j + 1]);
            int16_t* quad_blocks[4] = {quad[0], quad[1], quad[2], quad[3]};
            jpeg_idct_quad_natural(quad_blocks, qs);
            ASSERT_EQ(std::memcmp(one, plain, sizeof plain), 0) << "natural form " << v << " block " << n;
            ASSERT_EQ(std::memcmp(pair, plain, sizeof plain), 0) << "natural form " << v << " pair " << n;
            ASSERT_EQ(std::memcmp(quad, plain, sizeof plain), 0) << "natural form " << v << " quad " << n;
        }
    }
    for (const QuantDerived* d : q) far_free(const_cast<QuantDerived*>(d));
}

TEST(KernelIdentity, ColourFormsAgreeOnAnySamples) {
    using Converter = void (*)(uint8_t* const*, const int16_t(*)[64], uint16_t);
    struct Kind {
        const char* name;
        Converter fn;
        int width, height;
    };
    const Kind kinds[] = {{"h2", jpeg_color_h2, 16, 8},
                          {"h1", jpeg_color_h1, 8, 8},
                          {"h2v2", jpeg_color_h2v2, 16, 16},
                          {"grey", jpeg_grey_out, 8, 8}};
    std::mt19937 rng(5);
    for (const Kind& kind : kinds) {
        for (uint16_t bpp : {2, 3, 4}) {
            for (int n = 0; n < 300; ++n) {
                int16_t blocks[6][64];
                int k = n % 3;
                for (auto& b : blocks) {
                    random_block(rng, b, k == 2 ? 1 : k);
                    if (k == 0)
                        for (int16_t& s : b) s = int16_t(s * 400);  // samples as the transform leaves them
                }
                // the fourth byte of a 4-byte pixel is left as it was: start from a pattern
                const size_t row_bytes = size_t(kind.width) * bpp;
                std::vector<uint8_t> plain(row_bytes * kind.height), fast;
                for (size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(i * 37 + n);
                fast = plain;
                auto run = [&](std::vector<uint8_t>& out, uint16_t v) {
                    KernelScope ks(v, 1);
                    uint8_t* rows[16];
                    for (int r = 0; r < kind.height; ++r) rows[r] = out.data() + r * row_bytes;
                    kind.fn(rows, blocks, bpp);
                };
                run(plain, KERNEL_PLAIN);
                for (uint16_t v : vector_forms()) {
                    std::vector<uint8_t> out = fast;
                    run(out, v);
                    ASSERT_EQ(out, plain) << kind.name << " bpp " << bpp << " form " << v << " case " << n;
                }
            }
        }
    }
}

}  // namespace

// ---- the TGA target written in large pieces ----

namespace {

Bytes decode_to_tga(const std::string& src, const std::string& dst, const char* option_bpp, int64_t disk_full,
                    int16_t* status) {
    zt::fresh_machine();
    EXPECT_EQ(dec_reset(src), 1);
    decode_options.out_bytes_per_pixel = static_cast<int16_t>(std::stoi(option_bpp));
    dos_file_faults().written = 0;
    dos_file_faults().disk_full_after = disk_full;
    VBuf vbuf{};
    *status = decode_compressed_file(src, dst, &vbuf, nullptr, nullptr, nullptr);
    dos_file_faults().disk_full_after = -1;
    return zt::read_file(dst);
}

}  // namespace

// Wide rows (each row a block of its own) and narrow ones (several rows a block), with 2, 3
// and 4 bytes a pixel: the file holds the rows in order, and a disk that fills part way leaves
// exactly the bytes that fit, with a write error, however the rows are gathered.
TEST(KernelIdentity, TargetRowsWrittenInLargePiecesKeepEveryByte) {
    zt::TempDir d;
    struct Case {
        int width, height;
        const char* bpp;
    } cases[] = {{3000, 40, "3"}, {2500, 24, "4"}, {100, 90, "2"}, {37, 300, "3"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " bpp " + c.bpp);
        Picture pic = make_picture(c.width, c.height, 3, 9);
        Bytes jpeg = cjpeg(pic, "-quality 80 -sample 2x1");
        zt::write_file(d / "in.jpg", jpeg);
        int16_t status = 0;
        Bytes whole = decode_to_tga(d / "in.jpg", d / "whole.tga", c.bpp, -1, &status);
        ASSERT_EQ(status, 1);
        const size_t bpp = size_t(std::stoi(c.bpp));
        ASSERT_EQ(whole.size(), 18 + size_t(c.width) * c.height * bpp);
        // the rows as the decoder gives them (rows top first in a standard JFIF)
        ct::DecodeOptions o;
        o.bytes_per_pixel = uint16_t(bpp);
        Decoded rows = decode(jpeg, CODEC_JFIF, o);
        ASSERT_EQ(rows.status, 0);
        if (bpp != 4) {  // (the fourth byte of a pixel is what the row buffer held)
            EXPECT_TRUE(std::equal(rows.pixels.begin(), rows.pixels.end(), whole.begin() + 18)) << "pixel rows";
        }
        for (int64_t full : {int64_t(10), int64_t(whole.size() / 3), int64_t(whole.size() - 5)}) {
            Bytes part = decode_to_tga(d / "in.jpg", d / "part.tga", c.bpp, full, &status);
            EXPECT_EQ(status, ERR_WRITE) << full;
            ASSERT_EQ(part.size(), size_t(full)) << full;
            EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin())) << full;
        }
    }
}
