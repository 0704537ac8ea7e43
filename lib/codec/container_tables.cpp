/*
 * Holds the shared table store and the tile tables, and allocates and releases the two tile arrays
 * as a pair.
 */
#include "lib/codec/container_tables.hpp"

#include <cstring>

#include "lib/buffer/status.hpp"
#include "lib/buffer/util.hpp"

CodecTableStore codec_tables;
TileArrays codec_tiles;

int16_t jpeg_alloc_tile_arrays(uint16_t count) {
    jpeg_free_tile_arrays();
    if (count == 0) return 0;
    codec_tiles.byte_counts = static_cast<uint32_t*>(far_alloc(uint32_t(count) * 4));
    codec_tiles.offsets = static_cast<uint32_t*>(far_alloc(uint32_t(count) * 4));
    // If either allocation fails, both arrays are released, so the record never holds one array
    // without the other.
    if (!codec_tiles.byte_counts || !codec_tiles.offsets) {
        jpeg_free_tile_arrays();
        return ERR_NO_MEMORY;
    }
    std::memset(codec_tiles.byte_counts, 0, uint32_t(count) * 4);
    std::memset(codec_tiles.offsets, 0, uint32_t(count) * 4);
    codec_tiles.count = count;
    return 0;
}

void jpeg_free_tile_arrays() {
    far_free(codec_tiles.byte_counts);
    far_free(codec_tiles.offsets);
    codec_tiles = TileArrays{};
}
