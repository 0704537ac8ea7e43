// The GIF reader: its LZW decoder and code reader, interlace, global and local tables.
// Its buffer variant and the compressor's conversion load (reader_road.hpp).
#include "fuzz/targets/reader_road.hpp"
#include "lib/formats/convert_load.hpp"
#include "lib/formats/gif_read.hpp"

ZOLT_FUZZ_TARGET(read_gif) { zf::fuzz_reader(data, size, gif_load, gif_load_for_convert); }
