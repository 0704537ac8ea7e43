// What the viewer's one-file targets share: the file handed to the viewer as the given kind,
// on the TARGA board when `on_board` is set (and the board started), else on the adapter. A
// picture larger than the write limit's worth of 24-bit pixels is not shown, as the other
// targets stop writing there: a small file that declares a huge picture would otherwise be
// decoded row by row for minutes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zf {

void fuzz_view_file(const uint8_t* data, size_t size, uint8_t kind, bool on_board);

}  // namespace zf
