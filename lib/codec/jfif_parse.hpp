// The JFIF stream parser: reads every marker segment from SOI up to SOS through the input
// reader, fills the decoder's working record (size, sampling, tables, restart interval,
// densities) and leaves the reader at the first byte of the entropy-coded data.
//
// The compressor writes the stream as SOI, a 16-byte APP0, a COM holding JFIF_SIGNATURE (whose
// last digit, file byte 51, gives the row order), DQT, an optional DRI, DHT, SOF0 and SOS.
#pragma once
#include <cstdint>

#include "lib/codec/codec_params.hpp"

// The signature comment: "... V1.00" for rows written bottom-up, "... V1.01" for top-down.
extern const char JFIF_SIGNATURE_BOTTOM_UP[29];
extern const char JFIF_SIGNATURE_TOP_DOWN[29];
constexpr uint16_t JFIF_SIGNATURE_LENGTH = 28;

struct JfifParser {
    CodecParams* params = nullptr;
    uint8_t segment[32] = {};
    uint8_t quant_selector[3] = {};
    uint8_t dc_selector[3] = {};
    uint8_t ac_selector[3] = {};
    uint16_t components = 0;  // from SOF0; 0 before it
    uint16_t no_jfif_header = 0;
    uint16_t jfif_header_seen = 0;
    uint16_t have_callback = 0;
    uint16_t table_segments = 0;
    uint16_t full_chroma = 0;
    uint16_t adobe_transform = 0xFFFF;  // an Adobe segment's colour transform; FFFFh: none seen
    uint16_t rgb_ids = 0;               // SOF0 named three components 'R', 'G', 'B'
};
extern JfifParser jfif_parser;

// Parses the stream into params (the decoder's working copy, whose table pointers address the
// decoder's table storage). 0 or a status.
[[nodiscard]] int16_t jfif_read_markers(CodecParams* params);
// Points the tables of components 0..2 at the storage slots their selectors name.
void jpeg_bind_tables();
