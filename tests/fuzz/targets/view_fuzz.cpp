// The viewer's road for one file, in process: the file's kind, as the first input byte chooses
// it, hands the rest of the input to that kind's viewer (raster, or the decoder for own format,
// JFIF and JPEG-in-TIFF) on the emulated Super VGA, or on the TARGA board when the second
// byte's low bit is set. No window, the virtual clock, no keyboard.
#include <cstdlib>

#include "apps/view/view_main.hpp"
#include "fuzz/targets/fuzz_target.hpp"
#include "fuzz/targets/view_road.hpp"
#include "lib/display/targa_setup.hpp"
#include "lib/formats/detect.hpp"

namespace {

// The board sits at D000h, clear of the adapter's window and of the expanded memory's frame.
const zf::Settings kViewMachine = {{"SCREEN", "none"}, {"KEYBOARD", "none"}, {"TARGA", "16,seg=D000"}};

const uint8_t kKinds[] = {FMT_ZOLT, FMT_JFIF, FMT_JTIF, FMT_TGA, FMT_TIF, FMT_GIF, FMT_PCX, FMT_BMP};

}  // namespace

ZOLT_FUZZ_TARGET(view) {
    static bool board = false;
    if (zf::machine_extra() != kViewMachine) {
        unsetenv("TARGASET");
        zf::build_machine(kViewMachine);
        view_options = ViewOptions{};
        board = targa_open_screen() == 1;
        zf::check(board, "the TARGA board did not start");
    }
    uint8_t kind = size > 0 ? kKinds[data[0] % 8] : uint8_t(FMT_ZOLT);
    bool targa = size > 1 && (data[1] & 1);
    size_t skip = size < 2 ? size : 2;
    zf::fuzz_view_file(data + skip, size - skip, kind, targa && board);
}
