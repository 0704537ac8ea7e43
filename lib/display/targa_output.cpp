#include "lib/display/targa_output.hpp"

#include "lib/display/targa_setup.hpp"

void targa_write_span(const uint8_t*, int16_t, int16_t, int16_t, int16_t) {}
void targa_put_row(const uint8_t*, int16_t, int16_t, int16_t, int16_t) {}
uint32_t targa_row_buffer_bytes(const VBuf* image, int32_t count) {
    uint32_t px = image->bits > 24 ? 4 : 3;
    return uint32_t(image->row_bytes) + uint32_t(count) * 4 * px + 64;
}
int16_t targa_convert_row(VBuf*, uint8_t*, int16_t, int16_t) { return 1; }
int16_t targa_show_image(VBuf*, int16_t, int16_t) { return 1; }
