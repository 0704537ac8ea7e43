/*
 * Shows one scratch file through view_image with the format forced to the given kind instead of
 * detected, on the device chosen by on_board.
 */
#include "fuzz/targets/view_road.hpp"

#include "apps/view/view_main.hpp"
#include "fuzz/targets/fuzz_target.hpp"
#include "lib/formats/detect.hpp"

namespace zf {

void fuzz_view_file(const uint8_t* data, size_t size, uint8_t kind, bool on_board) {
    run_file(data, size, Output::none, [&](const std::string& src, const std::string&) {
        ImageInfo found;
        if (read_image_info(src, &found) == 1 && uint64_t(found.width) * found.height * 3 > uint64_t(kWriteLimit))
            return int16_t(1);
        // Options are reset on every run so no setting carries over from one input to the next.
        view_options = ViewOptions{};
        view_options.device = on_board ? DEVICE_TARGA : DEVICE_VGA;
        ImageInfo info;
        info.format = kind;
        return view_image(info, src);
    });
}

}  // namespace zf
