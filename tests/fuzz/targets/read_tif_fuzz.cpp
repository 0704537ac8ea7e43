// The TIFF reader: either byte order, uncompressed or PackBits, strips and palettes.
// Its buffer variant and the compressor's conversion load (reader_road.hpp).
#include "fuzz/targets/reader_road.hpp"
#include "lib/formats/convert_load.hpp"
#include "lib/formats/tif_read.hpp"

ZOLT_FUZZ_TARGET(read_tif) { zf::fuzz_reader(data, size, tif_load, tif_load_for_convert); }
