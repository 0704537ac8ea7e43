// Helpers shared by the tests that code and decode pictures: pictures made in code, the outside
// tools (cjpeg, djpeg, jpegtran, ImageMagick), libjpeg's coefficients, and a decode through the
// band interface from memory.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lib/codec/codec_params.hpp"
#include "lib/codec/zolt_format.hpp"
#include "support/picture.hpp"

namespace ct {

using zt::Bytes;
using zt::Picture;

// A photograph-like picture: smooth gradients, sharp edges, saturated patches and some noise.
Picture make_picture(int width, int height, int channels = 3, unsigned seed = 1);

// Runs a shell command; fails the current test when it does not exit with 0.
std::string shell(const std::string& cmd);
// The file made by cjpeg from a picture with the given options.
Bytes cjpeg(const Picture& p, const std::string& options);
// ImageMagick's JPEG of a picture.
Bytes im_jpeg(const Picture& p, const std::string& options);
// djpeg -dct int -nosmooth of a JPEG file, as a picture.
Picture djpeg(const Bytes& jpeg);
// jpegtran with options.
Bytes jpegtran(const Bytes& jpeg, const std::string& options);
// The quantisation table file for cjpeg -qtables: the standard tables scaled by Q as the own
// format does it, in natural order.
std::string scaled_qtables(uint16_t quality);
// cjpeg options that give the own format's tables at quality Q.
std::string own_tables_options(uint16_t quality);

// libjpeg's quantised coefficients of every block, per component, in natural order, with the
// blocks of the MCU grid.
struct Coefficients {
    int components = 0;
    std::vector<int> h, v;                   // sampling factors
    std::vector<int> blocks_w, blocks_h;     // blocks stored per component
    std::vector<std::vector<int16_t>> data;  // component -> block (row-major) x 64
    const int16_t* block(int c, int row, int col) const { return &data[c][(size_t(row) * blocks_w[c] + col) * 64]; }
};
Coefficients libjpeg_coefficients(const Bytes& jpeg);

// The entropy-coded data of a JFIF file: the bytes after the first SOS segment up to the
// final EOI.
Bytes scan_of(const Bytes& jpeg);
// An own-format file from a scan: header (width, height, Q, flags, descriptor), optional
// palette, then the scrambled scan.
Bytes own_file(const Bytes& scan, uint16_t width, uint16_t height, uint16_t quality, uint8_t flags,
               uint8_t descriptor = 0x20, const uint8_t* palette = nullptr);

// A JPEG-in-TIFF file in the system's layout.
struct JtifTile {
    uint32_t offset = 0;  // filled by the builder
    Bytes scan;
};
struct JtifPieces {
    uint16_t width = 0, height = 0, tile_width = 0, tile_height = 0;
    uint16_t restart_interval = 0;
    uint16_t orientation = 3;
    uint16_t h = 2, v = 1;
    uint16_t photometric = 6, samples = 3;
    const uint8_t* quant[3] = {};  // zig-zag order
    const uint8_t* dc[3] = {};
    const uint8_t* ac[3] = {};
    std::vector<Bytes> tiles;     // tile scans in tile order
    std::vector<int> file_order;  // order in which tile data is laid out (default: tile order)
    uint32_t gap = 0;             // bytes of junk before each tile's data
    double x_density = 72.0, y_density = 72.0;
    uint16_t resolution_unit = 2;
    bool ycbcr_entries = true;
    bool orientation_entry = true;
};
Bytes jtif_file(const JtifPieces& layout);

// Tables of a JFIF file: quantisation (zig-zag) and Huffman tables by slot.
struct JfifTables {
    uint8_t quant[4][64] = {};
    uint8_t dc[2][28] = {};
    uint8_t ac[2][178] = {};
};
JfifTables tables_of(const Bytes& jpeg);
// A JPEG-in-TIFF layout record of the given size and tiles with a JFIF file's tables (luminance for
// component 0, chrominance for 1 and 2); the tables t must outlive the returned record.
JtifPieces jtif_pieces(const JfifTables& t, uint16_t width, uint16_t height, uint16_t tile_width, uint16_t tile_height);

// ---- decoding through the band interface ----

// A read callback over bytes in memory: delivers at most `chunk` bytes a call, unscrambles
// for the own format.
struct MemStream {
    Bytes data;
    uint64_t pos = 0;
    Bytes buffer;
    uint16_t chunk = 4096;
    bool scramble = false;
    int calls = 0;
    int seeks = 0;
};
extern MemStream mem;
int16_t mem_read(uint8_t** out, uint32_t position, uint16_t* count, uint16_t* end_flag);

struct DecodeOptions {
    uint16_t bytes_per_pixel = 3;
    uint32_t budget = 1u << 20;
    uint16_t band_width = 0, band_height = 0;
    uint16_t window_x0 = 0, window_y0 = 0, window_x1 = 0xFFFF, window_y1 = 0xFFFF;
    uint16_t chunk = 4096;
    int16_t frame_components = 3;
    const ZoltHeader* zolt = nullptr;  // own format: the header to set the codec up from
    int max_bands = 1 << 30;
};
struct Decoded {
    int16_t status = 0;
    uint16_t width = 0, height = 0;
    uint16_t bytes_per_pixel = 3;
    Bytes pixels;  // width x height x bytes per pixel, B G R order
    int bands = 0;
    CodecParams params;  // the record after the start
};
// Decodes a whole stream (mode CODEC_JFIF, CODEC_JTIF or CODEC_ZOLT) band by band.
Decoded decode(const Bytes& bytes, uint16_t mode, const DecodeOptions& opts = {});

// Starts the decoder on a stream and compares the quantised coefficients of every MCU with
// libjpeg's, block for block (the own format: with its header, scrambled).
void expect_coefficients_equal(const Bytes& stream, uint16_t mode, const Coefficients& ref,
                               const ZoltHeader* zolt = nullptr, int16_t components = 3);

// Largest per-channel difference and mean difference (ours - reference) over a picture.
struct Diff {
    int max_abs = 0;
    int min = 0, max = 0;
    double mean = 0;
    double equal_fraction = 0;
};
Diff compare(const Decoded& ours, const Picture& reference);

}  // namespace ct
