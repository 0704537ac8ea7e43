#include "platform/machine.hpp"

#include "platform/bios/ems_driver.hpp"
#include "platform/bios/keyboard.hpp"
#include "platform/bios/video.hpp"
#include "platform/bios/xms_driver.hpp"
#include "platform/bus/bus.hpp"
#include "platform/config.hpp"
#include "platform/devices/jpeg_board.hpp"
#include "platform/devices/targa_board.hpp"
#include "platform/devices/vga.hpp"
#include "platform/devices/video_config.hpp"
#include "platform/dos/clock.hpp"
#include "platform/dos/files.hpp"
#include "platform/dos/memory.hpp"
#include "platform/host_pages.hpp"
#include "platform/screen/screen.hpp"
#include "platform/setting_rules.hpp"

namespace {
bool g_up = false;
void (*g_presenter)() = nullptr;
}  // namespace

void emu_present() {
    if (g_presenter) g_presenter();
}

void emu_set_presenter(void (*presenter)()) { g_presenter = presenter; }

// Each device or driver of the machine has an install call here; it reads its own settings,
// attaches to the bus and sets its vectors, or stays away when the settings say it is absent.
void emu_machine_init() {
    if (g_up) return;
    g_up = true;
    host_memory_policy();
    emu_settings_enforce();
    // The DOS services read their settings now rather than at their first call, which comes in
    // a file's work, where the host memory that reading takes may have run out.
    (void)clock_is_virtual();
    (void)dos_mem_faults();
    (void)dos_file_faults();
    kbd_install();
    ems_driver_install();
    xms_driver_install();
    vga_install();
    video_bios_install();
    targa_board_install();
    screen_install();
    emu_set_presenter(screen_present);
    jpeg_board_install();
}

void emu_machine_reset() {
    g_up = false;
    bus_reset();
    clock_reset();
    dos_mem_reset();
    dos_file_faults_reset();
    kbd_reset();
    emu_machine_init();
}

// The adapter and its BIOS go together: a running machine gets both again, built for the new
// default.
void emu_video_default(const char* adapter) {
    video_config_set_default(adapter);
    if (vga_installed()) {
        vga_install();
        video_bios_install();
    }
}
