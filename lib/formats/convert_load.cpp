#include "lib/formats/convert_load.hpp"

#include "lib/buffer/rowsrc.hpp"
#include "lib/buffer/status.hpp"
#include "lib/formats/bmp_read.hpp"
#include "lib/formats/gif_read.hpp"
#include "lib/formats/pcx_read.hpp"
#include "lib/formats/tga_read.hpp"
#include "lib/formats/tif_read.hpp"

namespace {

// The first row to deliver for the record's orientation: rowsrc_read walks up from row 0
// for orientations 0 and 1 and down from the last row for 2 and 3.
void start_rows() { rowsrc_row = static_cast<int16_t>(RowSource.orientation >= 2 ? RowSource.height - 1 : 0); }

uint8_t flipped(uint8_t o) { return o >= ORIENT_TOP_DOWN ? ORIENT_BOTTOM_UP : ORIENT_TOP_DOWN; }

// Hands back the size and the grey mark. 1.
int16_t report(int16_t* width, int16_t* height, uint8_t* grey) {
    if (width) *width = RowSource.width;
    if (height) *height = RowSource.height;
    if (grey) *grey = (RowSource.flags & VBUF_GREY) ? 1 : 0;
    return 1;
}

// A source under 8 bits: nothing is kept.
int16_t refuse_shallow(int16_t* width, int16_t* height) {
    if (width) *width = RowSource.width;
    if (height) *height = RowSource.height;
    vbuf_free(&RowSource);
    rowsrc_row = 0;
    return ERR_SOURCE_BITS;
}

// Whatever an earlier source left behind goes first.
void fresh_source() {
    vbuf_free(&RowSource);
    rowsrc_row = 0;
}

}  // namespace

int16_t tga_load_for_convert(const std::string& path, int16_t* width, int16_t* height, uint16_t storage, int16_t order,
                             uint8_t* grey) {
    fresh_source();
    if (tga_load(path, &RowSource, READ_TO_VBUF, storage, 0, 0) != 1) return 0;
    if (order != 2) RowSource.orientation = flipped(RowSource.orientation);
    start_rows();
    return report(width, height, grey);
}

int16_t tif_load_for_convert(const std::string& path, int16_t* width, int16_t* height, uint16_t storage, int16_t order,
                             uint8_t* grey) {
    (void)order;  // a TIFF always comes top row first: its job marks the picture top-down
    fresh_source();
    // Uncompressed rows stay in the file; PackBits rows are decoded into the caller's storage.
    int16_t r = tif_load(path, &RowSource, READ_TO_VBUF, VBUF_ALLOC_STREAM, 0, 0);
    if (r == ERR_SOURCE_BITS) r = tif_load(path, &RowSource, READ_TO_VBUF, storage, 0, 0);
    if (r == ERR_TIF_COMPRESSION) return ERR_TIF_COMPRESSION;
    if (r != 1) return 0;
    if (RowSource.bits < 8) return refuse_shallow(width, height);
    RowSource.orientation = flipped(RowSource.orientation);
    start_rows();
    return report(width, height, grey);
}

int16_t gif_load_for_convert(const std::string& path, int16_t* width, int16_t* height, uint16_t storage, int16_t order,
                             uint8_t* grey) {
    fresh_source();
    if (gif_load(path, &RowSource, READ_TO_VBUF, storage, 0, 0) != 1) return 0;
    // The reader stores the picture's top row last: bottom-up, read from row 0, gives the
    // bottom row first.
    RowSource.orientation = order != 2 ? ORIENT_TOP_DOWN : ORIENT_BOTTOM_UP;
    start_rows();
    return report(width, height, grey);
}

int16_t pcx_load_for_convert(const std::string& path, int16_t* width, int16_t* height, uint16_t storage, int16_t order,
                             uint8_t* grey) {
    fresh_source();
    if (pcx_load(path, &RowSource, READ_TO_VBUF, storage, 0, 0) != 1) return 0;
    if (RowSource.bits < 8) return refuse_shallow(width, height);
    // The picture is stored top row first: top-down, read from the last row, gives the bottom
    // row first.
    RowSource.orientation = order == 2 ? ORIENT_TOP_DOWN : ORIENT_BOTTOM_UP;
    start_rows();
    return report(width, height, grey);
}

int16_t bmp_load_for_convert(const std::string& path, int16_t* width, int16_t* height, uint16_t storage, int16_t order,
                             uint8_t* grey) {
    (void)storage;
    fresh_source();
    // Deep pictures stay in the file; the rest (refused as a stream) is loaded.
    int16_t r = bmp_load(path, &RowSource, READ_TO_VBUF, VBUF_ALLOC_STREAM, 0, 0);
    if (r != 1) r = bmp_load(path, &RowSource, READ_TO_VBUF, VBUF_ALLOC_ANY, 0, 0);
    if (r != 1) return 0;
    if (RowSource.bits < 8) return refuse_shallow(width, height);
    uint8_t truth = ORIENT_TOP_DOWN;  // a buffered picture: buffer row 0 is its top row
    if (RowSource.flags & VBUF_STREAM) {
        // A stream's rows are the file's rows in file order although the record says 2: row 0
        // is the picture's bottom row unless the file is top-down.
        auto* s = static_cast<const BmpStreamState*>(RowSource.stream.state);
        truth = s && s->top_down ? ORIENT_TOP_DOWN : ORIENT_BOTTOM_UP;
    }
    RowSource.orientation = order == 2 ? truth : flipped(truth);
    start_rows();
    return report(width, height, grey);
}
