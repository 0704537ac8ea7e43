// The viewer's road for one file on a machine the input describes. The first byte picks the
// display adapter (none, EGA, monochrome EGA, VGA, or one of the six Super VGA chipsets), its
// memory (256, 512, 768 or 1024 KB, as far as the chipset takes it) and its HiColor DAC on or
// off; the second the TARGA board (none, or depth 16, 24 or 32), expanded and extended memory
// on or off, the conventional memory free (640, 512, 384 or 256 KB) and whether the picture
// goes to the board; the third the file's kind as the `view` target takes it. The rest is the
// file. The machine is built again whenever an input asks for another one, and the board
// started on it. No window, the virtual clock, no keyboard.
#include <cstdlib>
#include <string>

#include "apps/view/view_main.hpp"
#include "fuzz/targets/fuzz_target.hpp"
#include "fuzz/targets/view_road.hpp"
#include "lib/display/targa_setup.hpp"
#include "lib/formats/detect.hpp"
#include "platform/setting_rules.hpp"

namespace {

const char* const kAdapters[] = {"none",   "ega", "ega-mono", "vga",     "et3000",
                                 "et4000", "ati", "paradise", "trident", "video7"};
const char* const kVideoKb[] = {"256", "512", "768", "1024"};
const char* const kBoards[] = {"none", "16", "24", "32"};
const char* const kConventionalKb[] = {"640", "512", "384", "256"};
const uint8_t kKinds[] = {FMT_ZOLT, FMT_JFIF, FMT_JTIF, FMT_TGA, FMT_TIF, FMT_GIF, FMT_PCX, FMT_BMP};

// The machine the two bytes describe; empty when a setting would be refused.
zf::Settings machine_of(uint8_t video, uint8_t rest) {
    std::string adapter = kAdapters[video % 10];
    if (adapter != "none") {
        // The memory and the DAC as far as the adapter takes them.
        std::string kb = kVideoKb[video / 10 % 4];
        if (adapter == "et3000" && (kb == "768" || kb == "1024")) kb = "512";
        std::string hicolor = video / 40 % 2 ? ",hicolor=1" : ",hicolor=0";
        for (const std::string& a : {adapter + ":" + kb + hicolor, adapter + ":" + kb, adapter + hicolor})
            if (emu_setting_problem("ADAPTER", a).empty()) {
                adapter = a;
                break;
            }
    }
    std::string board = kBoards[rest % 4];
    // The board sits at D000h, clear of the adapter's window and of the expanded memory's frame.
    if (board != "none") board += ",seg=D000";
    zf::Settings s = {{"SCREEN", "none"},
                      {"KEYBOARD", "none"},
                      {"ADAPTER", adapter},
                      {"TARGA", board},
                      {"EMS", rest / 4 % 2 ? "off" : "on"},
                      {"XMS", rest / 8 % 2 ? "off" : "on"},
                      {"CONV_KB", kConventionalKb[rest / 16 % 4]}};
    for (const auto& [k, v] : s)
        if (!emu_setting_problem(k, v).empty()) return {};
    return s;
}

}  // namespace

ZOLT_FUZZ_TARGET(view_machine) {
    static bool board = false;
    if (size < 3) return;
    zf::Settings machine = machine_of(data[0], data[1]);
    if (machine.empty()) return;
    if (zf::machine_extra() != machine) {
        if (board) targa_close_screen();
        unsetenv("TARGASET");
        zf::build_machine(machine);
        view_options = ViewOptions{};
        board = false;
        if (data[1] % 4 != 0) {
            board = targa_open_screen() == 1;
            zf::check(board, "the TARGA board did not start");
        }
    }
    const uint8_t kind = kKinds[data[2] % 8];
    const bool targa = data[1] / 64 % 2 == 1;
    zf::fuzz_view_file(data + 3, size - 3, kind, targa && board);
}
