// A stand-in for the encoder front end: it drives the coprocessor driver slice by slice over a
// picture held in memory and collects the output through a write callback into a byte vector.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lib/codec/codec_params.hpp"
#include "support/picture.hpp"

namespace ph {

// The write callback's file: a byte vector with a position. Buffers are handed out with the
// capacities listed (cycled); every call is logged.
struct MemFile {
    std::vector<uint8_t> bytes;
    uint32_t pos = 0;
    std::vector<uint16_t> capacities{4096};
    size_t next_cap = 0;
    std::vector<uint8_t> buffer;
    struct Call {
        uint32_t position;
        uint16_t count;
    };
    std::vector<Call> calls;
    int16_t fail_status = 0;  // returned from the call numbered fail_at (1-based), when set
    size_t fail_at = 0;
};
MemFile& mem_file();
void mem_file_reset(std::vector<uint16_t> capacities = {4096});
int16_t mem_write(uint8_t** buffer, uint32_t position, uint16_t* count, uint16_t flag);

// The pictures coded here are RGB (3 channels).
using zt::Picture;

struct EncodeResult {
    int16_t status = 0;
    std::vector<uint8_t> scan;                 // the bytes the driver wrote, end mark included
    uint8_t qluma[64] = {}, qchroma[64] = {};  // scaled tables, zig-zag order
};

// Codes a picture through the driver with the standard tables scaled by quality. bpp 2, 3 or 4
// chooses the pixel layout (2: 5-5-5 words made from the picture's top five bits). Slices are
// mcus_per_slice MCUs wide (0: the whole padded width, up to 64).
// restart: MCUs between restart markers (0: none).
EncodeResult encode(const Picture& pic, uint16_t quality, int bpp = 3, uint16_t mcus_per_slice = 0,
                    uint16_t restart = 0);

// A minimal JFIF file around a scan coded with the standard Huffman tables and the two tables.
std::vector<uint8_t> wrap_jfif(const std::vector<uint8_t>& scan, uint16_t width, uint16_t height,
                               const uint8_t* qluma_zz, const uint8_t* qchroma_zz, uint16_t restart = 0);

}  // namespace ph
