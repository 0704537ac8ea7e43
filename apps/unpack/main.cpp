#include "apps/unpack/decomp_main.hpp"
#include "platform/devices/video_config.hpp"

int main(int argc, char** argv) {
    // The decompressor shows nothing: its machine has no display adapter unless the settings
    // say otherwise.
    emu_video_default("none");
    return decomp_main(argc, argv);
}
