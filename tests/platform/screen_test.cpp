// The log of shown screens and its PNG files, read back by ImageMagick.
#include <gtest/gtest.h>

#include "platform/devices/targa_board.hpp"
#include "platform/devices/vga.hpp"
#include "platform/machine.hpp"
#include "platform/screen/png_file.hpp"
#include "platform/screen/screen.hpp"
#include "support/machine_test.hpp"
#include "support/test_support.hpp"
#include "video_util.hpp"

namespace {

std::vector<uint8_t> ramp_palette() {
    std::vector<uint8_t> pal(768);
    for (int i = 0; i < 256; ++i) {
        pal[i * 3] = static_cast<uint8_t>(i);
        pal[i * 3 + 1] = static_cast<uint8_t>((i * 5) & 0xFF);
        pal[i * 3 + 2] = static_cast<uint8_t>(255 - i);
    }
    return pal;
}

// A picture in mode 2Eh through the ET4000's banks, the way a viewer shows one.
void show_picture(uint8_t seed) {
    vt::bios(0x2E);
    auto pal = ramp_palette();
    vt::load_dac(pal.data());
    std::vector<uint8_t> row(640);
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) row[x] = static_cast<uint8_t>(x + y * seed);
        vt::write_row(Chipset::Et4000, row.data(), y, 0, 640, 640, 480);
    }
}

// The pixels of a PNG file as ImageMagick reads them.
std::string png_pixels(const std::string& path) {
    zt::RunResult r = zt::run(zt::im_convert() + " " + zt::sh_quote(path) + " -depth 8 rgb:-");
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

using ScreenLog = zt::MachineTest;

TEST_F(ScreenLog, EachShownPictureOnceAsPng) {
    ZT_REQUIRE(png_available(), "built without libpng");
    zt::TempDir dir;
    zt::fresh_machine({{"ADAPTER", "et4000"}, {"SCREEN", "none"}, {"FRAMES", dir / "frames"}});
    screen_log_keep(true);
    // Shown, then the timed wait, then the text mode again: one frame, at the wait.
    show_picture(3);
    emu_present();
    EXPECT_EQ(screen_log().size(), 1u);
    vt::bios(0x03);
    EXPECT_EQ(screen_log().size(), 1u);
    // Shown with no wait: the mode set logs it before wiping it.
    show_picture(5);
    vt::bios(0x03);
    ASSERT_EQ(screen_log().size(), 2u);
    // The text screen has nothing to log.
    emu_present();
    EXPECT_EQ(screen_log().size(), 2u);

    for (int i = 0; i < 2; ++i) {
        const Frame& f = screen_log()[i];
        EXPECT_EQ(f.kind, FrameKind::Indexed8);
        EXPECT_EQ(f.bios_mode, 0x2E);
        std::string path = dir / ("frames/frame-00" + std::to_string(i + 1) + "-vga.png");
        ASSERT_TRUE(zt::file_exists(path)) << path;
        zt::RunResult id = zt::run(zt::im_identify() + " -format '%w %h' " + zt::sh_quote(path));
        EXPECT_EQ(id.out, "640 480");
        std::string px = png_pixels(path);
        ASSERT_EQ(px.size(), f.rgb.size());
        EXPECT_TRUE(std::equal(px.begin(), px.end(), f.rgb.begin(), [](char a, uint8_t b) { return uint8_t(a) == b; }));
    }
    // A pixel worked out by hand: line 1, column 2 of the second picture is index 7; the DAC
    // holds 7 >> 2 = 1 for red, widened to 4.
    EXPECT_EQ(screen_log()[1].index[640 + 2], 7);
    EXPECT_EQ(screen_log()[1].rgb[(640 + 2) * 3], 4);
}

TEST_F(ScreenLog, ProbesAndEmptyModesAreNotLogged) {
    zt::fresh_machine({{"ADAPTER", "et3000"}, {"SCREEN", "none"}});
    screen_log_keep(true);
    // The ET3000 test sets mode 13h, writes a word and restores the mode.
    EXPECT_EQ(vt::detect().chipset, Chipset::Et3000);
    // A mode set and reset with nothing drawn.
    vt::bios(0x2E);
    vt::bios(0x03);
    emu_present();
    EXPECT_EQ(screen_log_count(), 0);
}

TEST_F(ScreenLog, HiColorPictureNeedsNoDac) {
    zt::fresh_machine({{"ADAPTER", "et4000"}, {"SCREEN", "none"}});
    screen_log_keep(true);
    vt::bios(0x10F0, 0x2E);
    std::memset(real_ptr(0xA000, 0), 0x1F, 640 * 2);
    vt::bios(0x03);
    ASSERT_EQ(screen_log().size(), 1u);
    EXPECT_EQ(screen_log()[0].kind, FrameKind::Rgb15);
    EXPECT_EQ(screen_log()[0].words[0], 0x1F1F);
}

TEST_F(ScreenLog, BoardFrameAtTheWait) {
    ZT_REQUIRE(png_available(), "built without libpng");
    zt::TempDir dir;
    zt::fresh_machine({{"ADAPTER", "et4000"}, {"TARGA", "32,seg=D000"}, {"SCREEN", "png:" + dir.path}});
    screen_log_keep(true);
    emu_present();
    EXPECT_EQ(screen_log_count(), 0);
    // Line 0 (the bottom of the picture), pixel 5: blue 10, green 20, red 30.
    outp(0x220 + 0x802, 0);
    uint8_t* p = real_ptr(0xD000, 5 * 4);
    p[0] = 10, p[1] = 20, p[2] = 30;
    emu_present();
    ASSERT_EQ(screen_log().size(), 1u);
    EXPECT_EQ(screen_log()[0].source, FrameSource::Targa);
    std::string px = png_pixels(dir / "frame-001-targa.png");
    ASSERT_EQ(px.size(), size_t(512) * 480 * 3);
    size_t at = (size_t(479) * 512 + 5) * 3;
    EXPECT_EQ(uint8_t(px[at]), 30);
    EXPECT_EQ(uint8_t(px[at + 1]), 20);
    EXPECT_EQ(uint8_t(px[at + 2]), 10);
    // Not drawn again: not logged again.
    emu_present();
    EXPECT_EQ(screen_log_count(), 1);
}

TEST_F(ScreenLog, PngOfAFrameWithoutPixelsIsRefused) {
    zt::TempDir dir;
    Frame f;
    f.kind = FrameKind::Text;
    f.width = 640;
    f.height = 400;
    EXPECT_FALSE(png_write_frame(dir / "t.png", f));
    EXPECT_FALSE(zt::file_exists(dir / "t.png"));
    f.kind = FrameKind::Indexed8;
    f.rgb.assign(10, 0);  // too short for its size
    EXPECT_FALSE(png_write_frame(dir / "t.png", f));
    if (png_available()) {
        f.rgb.assign(size_t(640) * 400 * 3, 0x80);
        EXPECT_FALSE(png_write_frame(dir / "no/such/dir/t.png", f));
        EXPECT_TRUE(png_write_frame(dir / "t.png", f));
    }
}

}  // namespace
