// What the raster readers' targets share: a reader's two roads, chosen by the input's length.
// The buffer variant loads into each kind of storage (any, no conventional memory, rows left in
// the file) and every row is read back; the compressor's conversion load hands the picture to
// the row source, which delivers its rows either way up, its 256-colour palette built first
// for half of the runs. Rows are read up to the write limit's worth of bytes, so that a huge
// header costs no more than a huge file would.
#pragma once
#include <string>

#include "fuzz/targets/fuzz_target.hpp"
#include "lib/buffer/vbuf.hpp"

namespace zf {

using ReaderLoad = int16_t (*)(const std::string& path, VBuf* v, uint16_t mode, uint16_t storage, int16_t x, int16_t y);
using ConversionLoad = int16_t (*)(const std::string& path, int16_t* width, int16_t* height, uint16_t storage,
                                   int16_t order, uint8_t* grey);

void fuzz_reader(const uint8_t* data, size_t size, ReaderLoad load, ConversionLoad convert);

}  // namespace zf
