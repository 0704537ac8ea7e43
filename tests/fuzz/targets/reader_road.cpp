/*
 * Each input takes one of two reader paths, chosen by its length. Ways 0 to 2 load the picture
 * into a VBuf under the matching storage mode and read every row back. Ways 3 and 4 run the
 * conversion load and pull rows through the row source, building the palette first when size / 5
 * is even. Both paths stop once the write limit's worth of bytes has been read.
 */
#include "fuzz/targets/reader_road.hpp"

#include <algorithm>
#include <vector>

#include "lib/buffer/rowsrc.hpp"
#include "lib/buffer/status.hpp"
#include "lib/formats/read_frame.hpp"

namespace zf {

namespace {

// A success must be exactly 1 and anything else negative; a failed read may hold no storage flag,
// and the buffer is freed on both outcomes.
int16_t buffer_road(const std::string& src, ReaderLoad load, uint16_t storage) {
    VBuf v{};
    int16_t rc = load(src, &v, READ_TO_VBUF, storage, 0, 0);
    check(rc == 1 || rc < 0, "reader gave " + std::to_string(rc));
    if (rc != 1) {
        check(v.flags == 0 || (v.flags & VBUF_STORAGE) == 0, "a failed read holds storage");
        vbuf_free(&v);
        return rc;
    }
    check(v.width > 0 && v.height > 0,
          "a read picture of " + std::to_string(v.width) + " x " + std::to_string(v.height));
    // Rows are read into the wider of the buffered and streamed row lengths, plus 16 bytes of
    // slack, so a reader that overruns shows up as a count larger than row.
    uint32_t row = uint32_t(std::max<int64_t>(v.row_bytes, v.stream.source_row_bytes));
    std::vector<uint8_t> buf(row + 16);
    int64_t budget = kWriteLimit;
    for (int16_t y = 0; y < v.height && budget > 0; ++y, budget -= row) {
        int32_t got = vbuf_read_row(&v, buf.data(), y, row);
        check(got <= int32_t(row), "a row of " + std::to_string(got) + " bytes into " + std::to_string(row));
    }
    vbuf_free(&v);
    return 1;
}

int16_t conversion_road(const std::string& src, ConversionLoad convert, int16_t order, bool palette) {
    int16_t w = 0, h = 0;
    uint8_t grey = 0;
    int16_t rc = convert(src, &w, &h, VBUF_ALLOC_NO_CONV, order, &grey);
    // 0: the reader failed; a negative status: the load refused the kind of file.
    check(rc <= 1, "conversion load gave " + std::to_string(rc));
    // A reader failure (0) is turned into ERR_READ, so both kinds of failure come back negative.
    if (rc != 1) return rc == 0 ? int16_t(ERR_READ) : rc;
    check(w > 0 && h > 0, "a loaded picture of " + std::to_string(w) + " x " + std::to_string(h));
    if (palette && int64_t(w) * h * 3 <= kWriteLimit) {
        uint8_t pal[768];
        (void)build_palette_256(pal);  // a fuzzed picture may have no palette to build: only a crash would matter
    }
    std::vector<uint8_t> buf(size_t(w) * 3 + 16);
    int64_t budget = kWriteLimit;
    for (int16_t y = 0; y < h && budget > 0; ++y, budget -= int64_t(w) * 3) rowsrc_read(buf.data(), 1);
    rowsrc_close();
    return 1;
}

}  // namespace

void fuzz_reader(const uint8_t* data, size_t size, ReaderLoad load, ConversionLoad convert) {
    static const uint16_t storage[] = {VBUF_ALLOC_ANY, VBUF_ALLOC_NO_CONV, VBUF_ALLOC_STREAM};
    size_t way = variant(size, 5);
    run_file(data, size, Output::none, [&](const std::string& src, const std::string&) {
        if (way < 3) return buffer_road(src, load, storage[way]);
        // Way 3 passes order 2 and way 4 passes order 0.
        return conversion_road(src, convert, way == 3 ? 2 : 0, size / 5 % 2 == 0);
    });
}

}  // namespace zf
