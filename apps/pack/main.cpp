#include "apps/pack/comp_main.hpp"
#include "platform/devices/video_config.hpp"

int main(int argc, char** argv) {
    // The compressor shows nothing: its machine has no display adapter unless the settings
    // say otherwise.
    emu_video_default("none");
    return comp_main(argc, argv);
}
