// The PCX reader: one plane of 1 to 8 bits, planes of 1 bit, or three planes of 8; run-length rows.
// Its buffer variant and the compressor's conversion load (reader_road.hpp).
#include "fuzz/targets/reader_road.hpp"
#include "lib/formats/convert_load.hpp"
#include "lib/formats/pcx_read.hpp"

ZOLT_FUZZ_TARGET(read_pcx) { zf::fuzz_reader(data, size, pcx_load, pcx_load_for_convert); }
