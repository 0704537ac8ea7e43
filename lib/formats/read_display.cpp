#include "lib/buffer/status.hpp"
#include "lib/formats/read_frame.hpp"

int16_t read_screen_setup(ReadTargets* t, VBuf* v) {
    (void)v;
    t->mode &= static_cast<uint16_t>(~READ_TO_VGA);
    return t->mode ? 1 : ERR_NO_TARGET;
}

void read_put_screen_row(const ReadTargets*, VBuf*, uint8_t*, int16_t) {}
void read_put_board_row(VBuf*, uint8_t*, int16_t) {}
