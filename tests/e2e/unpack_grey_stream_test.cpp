// Grey pictures written to the 8-bit types row by row as they are decoded give, byte for byte,
// the files of the road that fills an 8-bit picture buffer first: JFIF and own-format files,
// top and bottom row first, full and half height, sampled grey, widths that make the decoder
// hand over rows one by one, each with the plain and the vector mapping of the levels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apps/unpack/convert.hpp"
#include "lib/buffer/byte_order.hpp"
#include "lib/buffer/status.hpp"
#include "lib/codec/codec_kernels.hpp"
#include "lib/codec/zolt_format.hpp"
#include "platform/dos/files.hpp"
#include "support/codec_test_support.hpp"
#include "support/test_support.hpp"

namespace {

using ct::Bytes;

// A JFIF with this system's signature comment: its scan holds the picture bottom row first.
Bytes bottom_first(const Bytes& jpeg) {
    std::string text = "ZOLT Graphicworks Inc. V1.00";
    Bytes com = {0xFF, 0xFE, 0, 0};
    put_be16(&com[2], static_cast<uint16_t>(text.size() + 2));
    com.insert(com.end(), text.begin(), text.end());
    Bytes out = jpeg;
    size_t app0 = 4 + get_be16(&jpeg[4]);
    out.insert(out.begin() + long(app0), com.begin(), com.end());
    return out;
}

struct Type {
    int16_t (*convert)(const std::string&, const std::string&, int16_t);
    int16_t type;
    const char* name;
};
const Type kTypes[] = {{convert_to_tga, OUT_TGA8, "TGA8"}, {convert_to_bmp, OUT_BMP8, "BMP8"},
                       {convert_to_bmp, OUT_PM8, "PM8"},   {convert_to_tif, OUT_TIF8, "TIF8"},
                       {convert_to_pcx, OUT_PCX, "PCX"},   {convert_to_gif, OUT_GIF, "GIF"}};

// One conversion in this process with the road and the vector form given.
Bytes convert(const Type& t, const std::string& src, const std::string& dst, int16_t streaming, uint16_t vector) {
    zt::fresh_machine();
    grey_streaming = streaming;
    codec_kernels.vector = vector;
    int16_t r = t.convert(src, dst, t.type);
    grey_streaming = 1;
    codec_kernels_reset();
    EXPECT_EQ(r, 1) << t.name;
    return zt::read_file(dst);
}

TEST(UnpackGreyStream, StreamedFilesEqualThePictureBufferRoad) {
    zt::TempDir d;
    struct Source {
        std::string name;
        Bytes file;
    };
    std::vector<Source> sources;
    // 2731 pixels of 3 bytes pass 8160 bytes a row: the decoder's rows then come one by one.
    const int sizes[][2] = {{1, 1}, {17, 13}, {203, 90}, {2731, 5}};
    unsigned seed = 40;
    for (const auto& s : sizes) {
        ct::Picture g = ct::make_picture(s[0], s[1], 1, ++seed);
        std::string tag = std::to_string(s[0]) + "x" + std::to_string(s[1]);
        Bytes jfif = ct::cjpeg(g, "-quality 75 -grayscale");
        sources.push_back({"top_" + tag + ".jpg", jfif});
        sources.push_back({"bottom_" + tag + ".jpg", bottom_first(jfif)});
        // a grey component coded with sampling factors 2x2
        sources.push_back({"sampled_" + tag + ".jpg", ct::cjpeg(g, "-quality 60 -grayscale -sample 2x2")});
        Bytes scan = ct::scan_of(ct::cjpeg(g, ct::own_tables_options(60) + " -grayscale"));
        uint16_t w = uint16_t(s[0]), h = uint16_t(s[1]);
        sources.push_back({"own_top_" + tag + ".cmp", ct::own_file(scan, w, h, 60, ZH_GREY, 0x20)});
        sources.push_back({"own_bottom_" + tag + ".cmp", ct::own_file(scan, w, h, 60, ZH_GREY, 0x00)});
        sources.push_back({"half_" + tag + ".cmp", ct::own_file(scan, w, h, 60, ZH_GREY | ZH_HALF_HEIGHT, 0x00)});
        sources.push_back({"half_top_" + tag + ".cmp", ct::own_file(scan, w, h, 60, ZH_GREY | ZH_HALF_HEIGHT, 0x20)});
    }
    std::vector<uint16_t> forms = {KERNEL_PLAIN};
    if (codec_best_vector() >= KERNEL_AVX2) forms.push_back(KERNEL_AVX2);
    if (codec_best_vector() >= KERNEL_AVX512) forms.push_back(KERNEL_AVX512);
    for (const Source& s : sources) {
        zt::write_file(d / s.name, s.file);
        for (const Type& t : kTypes) {
            SCOPED_TRACE(s.name + " " + t.name);
            Bytes whole = convert(t, d / s.name, d / "whole.out", 0, codec_best_vector());
            ASSERT_GT(whole.size(), 18u);
            for (uint16_t form : forms) EXPECT_EQ(convert(t, d / s.name, d / "streamed.out", 1, form), whole) << form;
        }
    }
}

// A streamed target on a disk that fills ends with ERR_WRITE and leaves no file open.
TEST(UnpackGreyStream, FullDiskEndsAStreamedTargetWithWriteError) {
    zt::TempDir d;
    zt::write_file(d / "g.jpg", ct::cjpeg(ct::make_picture(300, 200, 1, 9), "-quality 75 -grayscale"));
    for (const Type& t : kTypes) {
        SCOPED_TRACE(t.name);
        zt::fresh_machine();
        int handles = dos_open_handle_count();
        for (int64_t full : {0, 500, 20000}) {
            dos_file_faults().written = 0;
            dos_file_faults().disk_full_after = full;
            EXPECT_EQ(t.convert(d / "g.jpg", d / "out.bin", t.type), ERR_WRITE) << full;
            dos_file_faults().disk_full_after = -1;
            EXPECT_EQ(dos_open_handle_count(), handles);
        }
    }
}

// A picture too wide for a band of its whole width fails on either road with the same status,
// and leaves the same file.
TEST(UnpackGreyStream, APictureTooWideForItsBandFailsAsThePictureBufferRoadDoes) {
    zt::TempDir d;
    zt::write_file(d / "wide.jpg", ct::cjpeg(ct::make_picture(21000, 8, 1, 11), "-quality 75 -grayscale"));
    for (const Type& t : kTypes) {
        SCOPED_TRACE(t.name);
        int16_t status[2];
        Bytes left[2];
        for (int16_t streaming : {0, 1}) {
            zt::fresh_machine();
            grey_streaming = streaming;
            status[streaming] = t.convert(d / "wide.jpg", d / "out.bin", t.type);
            grey_streaming = 1;
            left[streaming] = zt::read_file(d / "out.bin");
        }
        EXPECT_EQ(status[0], ERR_NO_MEMORY);
        EXPECT_EQ(status[1], status[0]);
        EXPECT_EQ(left[1], left[0]);
    }
}

}  // namespace
