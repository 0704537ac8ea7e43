// The codec's parsers and entropy decoder on hostile streams, through the band interface: the
// JFIF parser, the JPEG-in-TIFF header reader and the bare scans of the own format, each fed
// seeds and a fixed, seeded set of mutations, in every container mode and with callbacks that
// deliver a few bytes at a time. Every stream ends with 0 or a negative status, the codec idle
// and all of its memory returned.
#include <gtest/gtest.h>

#include <cstring>

#include "fuzz/fuzz_harness.hpp"
#include "lib/codec/decode_state.hpp"
#include "lib/codec/jpeg_decoder.hpp"
#include "platform/dos/memory.hpp"
#include "support/codec_test_support.hpp"
#include "support/machine_test.hpp"
#include "support/test_support.hpp"

namespace {}  // namespace

using CodecFuzz = zt::MachineTest;

TEST_F(CodecFuzz, HostileStreamsEndInAStatus) {
    zt::Picture pic = ct::make_picture(37, 21, 3, 61);
    std::vector<zt::Bytes> seeds;
    seeds.push_back(ct::cjpeg(pic, "-sample 2x1 -restart 1"));
    seeds.push_back(ct::cjpeg(pic, "-sample 2x2 -optimize"));
    seeds.push_back(ct::cjpeg(pic, "-sample 1x1 -restart 2B"));
    seeds.push_back(ct::cjpeg(ct::make_picture(19, 11, 1, 3), "-grayscale -optimize"));
    zt::Bytes own = ct::cjpeg(pic, ct::own_tables_options(40) + " -sample 2x1");
    ct::JfifTables t = ct::tables_of(own);
    seeds.push_back(ct::own_file(ct::scan_of(own), 37, 21, 40, 0));
    {
        ct::JtifPieces s = ct::jtif_pieces(t, 37, 21, 37, 21);
        s.tiles.push_back(ct::scan_of(own));
        seeds.push_back(ct::jtif_file(s));
    }
    {
        // four tiles of 16 x 8 of a 32 x 16 picture, laid out out of order with gaps
        ct::JtifPieces s = ct::jtif_pieces(t, 32, 16, 16, 8);
        for (int i = 0; i < 4; ++i) {
            zt::Picture tile = ct::make_picture(16, 8, 3, unsigned(70 + i));
            s.tiles.push_back(ct::scan_of(ct::cjpeg(tile, ct::own_tables_options(40) + " -sample 2x1")));
        }
        s.file_order = {2, 0, 3, 1};
        s.gap = 5;
        seeds.push_back(ct::jtif_file(s));
    }
    ZoltHeader own_header;
    own_header.width = 37;
    own_header.height = 21;
    own_header.quality = 40;

    int runs = 0, pictures = 0;
    const uint16_t modes[] = {CODEC_JFIF, CODEC_JTIF, CODEC_ZOLT};
    zt::fuzz_replay(seeds, 600, 1234, [&](const zt::Bytes& b) {
        for (uint16_t mode : modes) {
            ct::DecodeOptions o;
            o.chunk = uint16_t(1 + (runs * 37) % 300);
            o.budget = runs % 2 ? 4096 : 64 * 1024;
            o.bytes_per_pixel = uint16_t(2 + runs % 3);
            o.window_x1 = 200;
            o.window_y1 = 100;
            o.max_bands = 8;
            o.frame_components = runs % 5 == 0 ? 1 : 3;
            ZoltHeader h = own_header;
            if (mode == CODEC_ZOLT) {
                // the own format's header in front of a mutated scan: flags, quality and size
                // from the stream's first bytes
                h.image_type = b.empty() ? 0 : uint8_t(b[0] & (ZH_FULL_CHROMA | ZH_GREY));
                h.quality = b.size() > 1 ? b[1] : 1;
                o.zolt = &h;
            }
            zt::Bytes stream = b;
            if (mode == CODEC_ZOLT) stream.insert(stream.begin(), 24, 0);  // in place of the header
            ct::Decoded d = ct::decode(stream, mode, o);
            ++runs;
            EXPECT_LE(d.status, 0);
            pictures += d.status == 0;
            EXPECT_EQ(codec_busy, CODEC_IDLE);
            EXPECT_EQ(dos_mem_used_bytes(), 0u) << "mode " << mode << " run " << runs;
        }
    });
    decode_state.frame_components = 3;
    RecordProperty("runs", runs);
    RecordProperty("pictures", pictures);
    EXPECT_GT(pictures, runs / 10) << "the mutations leave many streams decodable";
}
