// ZOLTUNPK on files other programs wrote and on failing machines: tall pictures, failing reads
// and closes, the row-order signature, RGB JPEGs. Each output is either whole or refused with
// an ERROR line; nothing wrong is reported as success.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "lib/buffer/byte_order.hpp"
#include "platform/dos/files.hpp"
#include "support/codec_test_support.hpp"
#include "support/test_support.hpp"

namespace {

using ct::Bytes;

bool has_error(const zt::RunResult& r) { return r.out.find("\nERROR ") != std::string::npos; }

std::string error_line(int code, const std::string& name) {
    return "\nERROR " + std::to_string(code) + " DECOMPRESSING IMAGE FILE " + name + "\n";
}

// A segment (marker, body) put right after the SOI and the 16-byte APP0 of a cjpeg file.
Bytes with_segment(const Bytes& jpeg, uint8_t marker, const std::string& body) {
    Bytes seg = {0xFF, marker, 0, 0};
    put_be16(&seg[2], static_cast<uint16_t>(body.size() + 2));
    seg.insert(seg.end(), body.begin(), body.end());
    Bytes out = jpeg;
    out.insert(out.begin() + 20, seg.begin(), seg.end());
    return out;
}

// The file without its first segment of the given marker.
Bytes without_segment(const Bytes& jpeg, uint8_t marker) {
    for (size_t i = 2; i + 4 <= jpeg.size() && jpeg[i] == 0xFF;) {
        size_t len = get_be16(&jpeg[i + 2]);
        if (jpeg[i + 1] == marker) {
            Bytes out = jpeg;
            out.erase(out.begin() + long(i), out.begin() + long(i + 2 + len));
            return out;
        }
        i += 2 + len;
    }
    return jpeg;
}

// Pictures of 32768 output rows or more: every output type writes the whole picture or refuses
// it with -14 before a row is written, coded full height or half height alike.
TEST(UnpackFaults, TallPicturesAreWholeOrRefused) {
    zt::TempDir d;
    Bytes tall = ct::cjpeg(ct::make_picture(16, 33000, 3, 4), ct::own_tables_options(50) + " -sample 2x1");
    Bytes half = ct::cjpeg(ct::make_picture(16, 16400, 3, 5), ct::own_tables_options(50) + " -sample 2x1");
    zt::write_file(d / "tall.cmp", ct::own_file(ct::scan_of(tall), 16, 33000, 50, 0));
    zt::write_file(d / "half.cmp", ct::own_file(ct::scan_of(half), 16, 16400, 50, ZH_HALF_HEIGHT));
    struct Case {
        const char* option;
        bool whole;
    } cases[] = {
        {"/TGA24", true},  {"/TGA16", true}, {"/TGA32", true}, {"/TGA8", false}, {"/TIF24", false}, {"/TIF8", false},
        {"/BMP24", false}, {"/BMP8", false}, {"/PM24", false}, {"/PM8", false},  {"/PCX", false},   {"/GIF", false},
    };
    for (const char* src : {"tall.cmp", "half.cmp"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(src) + " " + c.option);
            auto r = zt::zoltunpk(std::string(src) + " out " + c.option, d.path);
            EXPECT_EQ(r.status, DOSERR_NO_MORE);
            if (c.whole) {
                EXPECT_FALSE(has_error(r)) << r.out;
                Bytes f = zt::read_file(d / "out");
                ASSERT_GE(f.size(), 18u);
                EXPECT_EQ(get_le16(&f[14]), src[0] == 't' ? 33000 : 32800);
                EXPECT_EQ(f.size(), 18u + size_t(16) * get_le16(&f[14]) * (f[16] / 8));
            } else {
                EXPECT_NE(r.out.find(error_line(-14, src)), std::string::npos) << r.out;
            }
            std::remove((d / "out").c_str());
        }
    }
}

// A read or a close failing anywhere in a run (with the picture in a swap file): the run
// either reports an ERROR line or wrote exactly what a run without failures writes; and a
// failed close of the written target is reported with -5.
TEST(UnpackFaults, FailingReadsAndClosesNeverPassAsSuccess) {
    zt::TempDir d;
    // 203-pixel rows run across the swap file's 32 KB windows.
    Bytes j = ct::cjpeg(ct::make_picture(203, 90, 3, 6), "-sample 2x1");
    zt::write_file(d / "top.jpg", j);
    zt::write_file(d / "bottom.jpg", with_segment(j, 0xFE, "ZOLT Graphicworks Inc. V1.00"));
    const std::vector<std::string> swap = {"ZOLT_EMU_CLOCK=virtual", "ZOLT_EMU_KEYBOARD=none", "ZOLT_EMU_EMS=off",
                                           "ZOLT_EMU_XMS=off"};
    struct Case {
        const char* src;
        const char* option;
    } cases[] = {{"bottom.jpg", "/TGA24"}, {"top.jpg", "/TGA8"}, {"bottom.jpg", "/BMP8"}, {"top.jpg", "/TIF24"}};
    struct Fault {
        const char* setting;
        int calls;  // more than a run makes before its output is complete
        int code;   // the status of the target's failure
    } faults[] = {{"ZOLT_EMU_FAIL_READ=", 26, -7}, {"ZOLT_EMU_FAIL_CLOSE=", 7, -5}};
    for (const auto& c : cases) {
        auto ok = zt::zoltunpk(std::string(c.src) + " ref " + c.option, d.path, swap);
        ASSERT_FALSE(has_error(ok)) << ok.out;
        Bytes ref = zt::read_file(d / "ref");
        for (const auto& f : faults) {
            SCOPED_TRACE(std::string(c.src) + " " + c.option + " " + f.setting);
            bool reported = false;
            for (int n = 1; n <= f.calls; ++n) {
                auto env = swap;
                env.push_back(f.setting + std::to_string(n));
                std::remove((d / "out").c_str());
                auto r = zt::zoltunpk(std::string(c.src) + " out " + c.option, d.path, env);
                if (r.out.find("error opening file") != std::string::npos) continue;  // the detection's read
                if (has_error(r)) {
                    reported = reported || r.out.find(error_line(f.code, c.src)) != std::string::npos;
                    continue;
                }
                EXPECT_EQ(zt::read_file(d / "out"), ref) << n;
            }
            EXPECT_TRUE(reported);
        }
    }
}

// The row-order signature counts only as the text of a comment segment: a foreign file whose
// metadata mentions it is a standard JFIF, top row first.
TEST(UnpackFaults, SignatureOnlyAsACommentsText) {
    zt::TempDir d;
    Bytes j = ct::cjpeg(ct::make_picture(24, 16, 3, 7), "-sample 2x1");
    const std::string sig = "ZOLT Graphicworks Inc. V1.00";
    struct Case {
        const char* name;
        Bytes file;
        int descriptor;
    } cases[] = {
        {"plain.jpg", j, 0x20},
        {"own.jpg", with_segment(j, 0xFE, sig), 0x00},
        {"xmp.jpg",
         with_segment(j, 0xE1, std::string("http://ns.adobe.com/xap/1.0/") + '\0' + "<x>made from " + sig + "</x>"),
         0x20},
        {"quoted.jpg", with_segment(j, 0xFE, "converted from a " + sig + " file"), 0x20},
        {"app.jpg", with_segment(j, 0xEC, sig), 0x20},
    };
    for (const auto& c : cases) zt::write_file(d / c.name, c.file);
    auto r = zt::zoltunpk("'*.jpg' '*.tga'", d.path);
    ASSERT_FALSE(has_error(r)) << r.out;
    Bytes plain = zt::read_file(d / "plain.tga");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string tga = std::string(c.name).substr(0, std::string(c.name).size() - 4) + ".tga";
        Bytes f = zt::read_file(d / tga);
        ASSERT_EQ(f.size(), plain.size());
        EXPECT_EQ(f[17], c.descriptor);
        EXPECT_TRUE(std::equal(f.begin() + 18, f.end(), plain.begin() + 18));
    }
}

// Three components that the file says are R, G, B are refused like CMYK files, not decoded as
// Y, Cb, Cr into wrong colours.
TEST(UnpackFaults, RgbJpegsAreRefused) {
    zt::TempDir d;
    zt::Picture p = ct::make_picture(32, 24, 3, 8);
    Bytes rgb = ct::cjpeg(p, "-rgb");
    struct Case {
        const char* name;
        Bytes file;
        bool refused;
    } cases[] = {
        {"rgb.jpg", rgb, true},                                  // Adobe transform 0, ids R G B
        {"rgbids.jpg", without_segment(rgb, 0xEE), true},        // ids R G B, no JFIF header
        {"ycc.jpg", ct::cjpeg(p, "-sample 1x1"), false},         // the standard file
        {"cmyk.jpg", ct::im_jpeg(p, "-colorspace CMYK"), true},  // four components
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zt::write_file(d / c.name, c.file);
        auto r = zt::zoltunpk(std::string(c.name) + " out.tga", d.path);
        if (c.refused)
            EXPECT_NE(r.out.find(error_line(-9, c.name)), std::string::npos) << r.out;
        else
            EXPECT_FALSE(has_error(r)) << r.out;
    }
}

}  // namespace
