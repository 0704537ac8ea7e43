// What the screen shows: the same picture written through each chipset's banking captures
// as the same frame; HiColor pictures capture at the DAC's precision.
#include <gtest/gtest.h>

#include "platform/devices/vga.hpp"
#include "platform/screen/frame.hpp"
#include "support/machine_test.hpp"
#include "support/test_support.hpp"
#include "video_util.hpp"

namespace {

// A picture whose every row differs and whose rows cross bank boundaries at odd places.
std::vector<uint8_t> picture8(int w, int h) {
    // The x*y >> 5 term keeps rows from being plain shifts of one another. For example, pixel
    // (1,1) = 3 + 7 + 0 = 10.
    std::vector<uint8_t> p(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[size_t(y) * w + x] = static_cast<uint8_t>((x * 3 + y * 7 + (x * y >> 5)) & 0xFF);
    return p;
}

// Entry i holds red i, green 255-i and blue (i x 37) mod 256, so each channel of each entry
// differs.
std::vector<uint8_t> palette() {
    std::vector<uint8_t> pal(768);
    for (int i = 0; i < 256; ++i) {
        pal[i * 3] = static_cast<uint8_t>(i);
        pal[i * 3 + 1] = static_cast<uint8_t>(255 - i);
        pal[i * 3 + 2] = static_cast<uint8_t>((i * 37) & 0xFF);
    }
    return pal;
}

// Each call starts a fresh machine, so no chipset inherits registers from the one before. Rows go
// through the chipset's own write_row with a stride of w.
Frame show8(const char* adapter, Chipset chip, uint8_t mode, int w, int h) {
    zt::fresh_machine({{"ADAPTER", adapter}});
    vt::set_mode(chip, mode);
    EXPECT_EQ(vt::bios_mode(), mode) << adapter;
    vt::ext_on(chip);
    auto pal = palette();
    vt::load_dac(pal.data());
    auto pic = picture8(w, h);
    for (int y = 0; y < h; ++y) vt::write_row(chip, pic.data() + size_t(y) * w, y, 0, w, w, h);
    return capture_vga();
}

struct Shown {
    const char* adapter;
    Chipset chip;
    uint8_t mode;
};

// The DAC must hold each palette byte shifted right by two. rgb widens it back: 200 becomes 50,
// and (50 << 2) | (50 >> 4) = 203.
void expect_same_as_source(const Frame& f, int w, int h, const char* adapter) {
    ASSERT_EQ(f.kind, FrameKind::Indexed8) << adapter;
    ASSERT_EQ(f.width, w);
    ASSERT_EQ(f.height, h);
    EXPECT_EQ(f.index, picture8(w, h)) << adapter;
    auto pal = palette();
    for (int i = 0; i < 768; ++i) ASSERT_EQ(f.dac6[i], pal[i] >> 2) << adapter << " entry " << i / 3;
    // Widening the 6-bit DAC value: (v << 2) | (v >> 4).
    uint8_t first = f.index[1];
    uint8_t r6 = static_cast<uint8_t>(pal[first * 3] >> 2);
    EXPECT_EQ(f.rgb[3], static_cast<uint8_t>((r6 << 2) | (r6 >> 4)));
}

using Capture = zt::MachineTest;

TEST_F(Capture, SamePictureThroughEveryBankingScheme) {
    // Kind 2 (640 x 480) on every chipset, at 512 KB and 1 MB.
    std::vector<Shown> k2 = {{"et3000:512", Chipset::Et3000, 0x2E},
                             {"et4000:512", Chipset::Et4000, 0x2E},
                             {"ati:512", Chipset::Ati, 0x62},
                             {"paradise:512", Chipset::Paradise, 0x5F},
                             {"trident:512", Chipset::Trident, 0x5D},
                             {"video7:512", Chipset::Video7, 0x67},
                             {"et4000:1024", Chipset::Et4000, 0x2E},
                             {"ati:1024", Chipset::Ati, 0x62},
                             {"paradise:1024", Chipset::Paradise, 0x5F},
                             {"trident:1024", Chipset::Trident, 0x5D},
                             {"video7:1024", Chipset::Video7, 0x67}};
    Frame first;
    for (const auto& s : k2) {
        Frame f = show8(s.adapter, s.chip, s.mode, 640, 480);
        expect_same_as_source(f, 640, 480, s.adapter);
        // A default Frame has kind None, so the first chipset's frame becomes the reference and
        // every later one must match its rgb bytes exactly.
        if (first.kind == FrameKind::None)
            first = f;
        else
            EXPECT_EQ(f.rgb, first.rgb) << s.adapter;
    }
}

// Adapters named without a size use their default memory; 1024 x 768 is checked only on the two
// chipsets listed with such a mode.
TEST_F(Capture, LargerModesThroughEveryBankingScheme) {
    std::vector<Shown> k3 = {{"et3000", Chipset::Et3000, 0x30}, {"et4000", Chipset::Et4000, 0x30},
                             {"ati", Chipset::Ati, 0x63},       {"trident", Chipset::Trident, 0x5E},
                             {"video7", Chipset::Video7, 0x69}, {"et4000:512", Chipset::Et4000, 0x30}};
    for (const auto& s : k3) expect_same_as_source(show8(s.adapter, s.chip, s.mode, 800, 600), 800, 600, s.adapter);
    std::vector<Shown> k4 = {{"et4000", Chipset::Et4000, 0x38}, {"trident", Chipset::Trident, 0x62}};
    for (const auto& s : k4) expect_same_as_source(show8(s.adapter, s.chip, s.mode, 1024, 768), 1024, 768, s.adapter);
    // Mode 13h, one linear window.
    zt::fresh_machine({{"ADAPTER", "vga"}});
    vt::bios(0x13);
    auto pal = palette();
    vt::load_dac(pal.data());
    auto pic = picture8(320, 200);
    // One copy suffices: 320 x 200 = 64000 bytes fits the single 64 KB window.
    std::memcpy(real_ptr(0xA000, 0), pic.data(), pic.size());
    expect_same_as_source(capture_vga(), 320, 200, "vga 13h");
}

// 24-bit colour to the HiColor word: red in bits 10-14, green 5-9, blue 0-4.
uint16_t to15(uint8_t r, uint8_t g, uint8_t b) {
    // For example, (255,128,0) gives 31 << 10 | 16 << 5 | 0 = 7E00h.
    return static_cast<uint16_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
}

TEST_F(Capture, HiColorAtDevicePrecision) {
    struct H {
        const char* adapter;
        Chipset chip;
        uint8_t mode;
        int w, h;
    };
    for (const H& c :
         {H{"et4000", Chipset::Et4000, 0x2E, 640, 480}, H{"trident", Chipset::Trident, 0x30, 800, 600},
          H{"paradise", Chipset::Paradise, 0x2E, 640, 480}, H{"video7", Chipset::Video7, 0x30, 800, 600}}) {
        zt::fresh_machine({{"ADAPTER", c.adapter}});
        // The mode set must report AL 10h and AH 0.
        Regs r = vt::bios(0x10F0, c.mode);
        ASSERT_EQ(r.al(), 0x10);
        ASSERT_EQ(r.ah(), 0x00) << c.adapter;
        EXPECT_EQ(vt::bios_mode(), c.mode);
        vt::ext_on(c.chip);
        // Each pixel takes two bytes in the row, low byte first.
        std::vector<uint8_t> row(size_t(c.w) * 2);
        std::vector<uint16_t> want(size_t(c.w) * c.h);
        for (int y = 0; y < c.h; ++y) {
            for (int x = 0; x < c.w; ++x) {
                uint16_t v = to15(static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(x ^ y));
                want[size_t(y) * c.w + x] = v;
                row[x * 2] = static_cast<uint8_t>(v & 0xFF);
                row[x * 2 + 1] = static_cast<uint8_t>(v >> 8);
            }
            vt::write_row(c.chip, row.data(), y, 0, c.w * 2, c.w * 2, c.h);
        }
        Frame f = capture_vga();
        ASSERT_EQ(f.kind, FrameKind::Rgb15) << c.adapter;
        EXPECT_EQ(f.words, want) << c.adapter;
        // Widened: (v << 3) | (v >> 2) per channel.
        size_t i = size_t(37) * c.w + 200;
        uint8_t r5 = static_cast<uint8_t>((want[i] >> 10) & 0x1F);
        EXPECT_EQ(f.rgb[i * 3], static_cast<uint8_t>((r5 << 3) | (r5 >> 2)));
    }
}

// A fresh VGA machine is in text mode 3, which captures with no pixels. Planar mode 12h reports
// its 640 x 480 size, and adapter "none" gives kind None.
TEST_F(Capture, TextAndPlanarModesHaveNoPixels) {
    zt::fresh_machine({{"ADAPTER", "vga"}});
    Frame t = capture_vga();
    EXPECT_EQ(t.kind, FrameKind::Text);
    EXPECT_EQ(t.bios_mode, 3);
    EXPECT_FALSE(t.has_pixels());
    vt::bios(0x12);
    Frame p = capture_vga();
    EXPECT_EQ(p.kind, FrameKind::Planar);
    EXPECT_EQ(p.width, 640);
    EXPECT_EQ(p.height, 480);
    zt::fresh_machine({{"ADAPTER", "none"}});
    EXPECT_EQ(capture_vga().kind, FrameKind::None);
}

}  // namespace
