// The TGA reader: types 1, 2, 3 and their run-length forms, every depth, either row order.
// Its buffer variant and the compressor's conversion load (reader_road.hpp).
#include "fuzz/targets/reader_road.hpp"
#include "lib/formats/convert_load.hpp"
#include "lib/formats/tga_read.hpp"

ZOLT_FUZZ_TARGET(read_tga) { zf::fuzz_reader(data, size, tga_load, tga_load_for_convert); }
