// The BMP reader: Windows and OS/2 headers, 1 to 32 bits, RLE8 and RLE4, bit fields, either
// row order. Its buffer variant and the compressor's conversion load (reader_road.hpp).
#include "fuzz/targets/reader_road.hpp"
#include "lib/formats/bmp_read.hpp"
#include "lib/formats/convert_load.hpp"

ZOLT_FUZZ_TARGET(read_bmp) { zf::fuzz_reader(data, size, bmp_load, bmp_load_for_convert); }
