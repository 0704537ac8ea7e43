/*
 * Turns an adapter setting text into a VideoConfig and chooses the configuration the machine is
 * built with. video_config_parse splits the text on commas, passes the first piece (kind and
 * optional memory size) to set_kind, and hands the remaining options one by one to the take
 * callback through emu_read_options. The result is copied into out only when every piece has been
 * accepted. video_config_current tries the ADAPTER setting first, then the default stored by
 * video_config_set_default, then et4000:1024.
 */
#include "platform/devices/video_config.hpp"

#include <cstdio>
#include <cstdlib>

#include "platform/config.hpp"

namespace {

// The program's own adapter text; empty means none was given, so video_config_current skips it.
std::string g_program_default;

// Starts from the VideoConfig defaults (VGA, ET4000, 1024 KB) and overrides only what the kind
// changes; an unknown name returns false.
bool set_kind(const std::string& name, VideoConfig& c) {
    c = VideoConfig{};
    if (name == "none") {
        c.kind = AdapterKind::None;
        c.chipset = Chipset::None;
    } else if (name == "ega" || name == "ega-mono") {
        c.kind = AdapterKind::Ega;
        c.chipset = Chipset::None;
        c.vram_kb = 256;
        // A monochrome EGA takes switch setting 0Bh and starts in mode 07h.
        if (name == "ega-mono") {
            c.mono = true;
            c.switches = 0x0B;
            c.start_mode = 0x07;
        }
    } else if (name == "vga") {
        // A plain VGA keeps the default kind and only drops the chipset and the memory size.
        c.chipset = Chipset::None;
        c.vram_kb = 256;
    } else if (name == "et3000") {
        // Its bank register has three bits: eight 64 KB banks.
        c.chipset = Chipset::Et3000;
        c.vram_kb = 512;
    } else if (name == "et4000") {
        // The Super VGA chipsets other than the ET3000 keep the default 1024 KB.
        c.chipset = Chipset::Et4000;
    } else if (name == "ati") {
        c.chipset = Chipset::Ati;
    } else if (name == "paradise") {
        c.chipset = Chipset::Paradise;
    } else if (name == "trident") {
        c.chipset = Chipset::Trident;
    } else if (name == "video7") {
        c.chipset = Chipset::Video7;
    } else {
        return false;
    }
    // A HiColor DAC comes with the Super VGA chipsets only, unless asked for.
    bool svga = c.chipset != Chipset::None;
    c.hicolor_bios = svga;
    c.dac_type = svga ? 1 : 0;
    c.ati_b0 = svga ? 0x08 : 0x00;
    c.ati_a7 = svga ? 0x02 : 0x00;
    return true;
}

}  // namespace

bool video_config_parse(const std::string& text, VideoConfig& out, std::string* why) {
    auto fail = [&](const std::string& m) {
        if (why) *why = m;
        return false;
    };
    std::vector<std::string> parts = emu_split(text, ',');
    std::string head = parts[0];
    std::string kb;
    size_t colon = head.find(':');
    // "et4000:" is rejected rather than falling back to the kind's default size.
    if (colon != std::string::npos && colon + 1 == head.size()) return fail("no video memory size after ':'");
    if (colon != std::string::npos) {
        kb = head.substr(colon + 1);
        head = head.substr(0, colon);
    }
    VideoConfig c;
    // The kind is set before the size and options, since set_kind resets every field.
    if (!set_kind(head, c)) return fail("unknown adapter '" + head + "'");
    if (!kb.empty()) {
        uint32_t v = 0;
        // Example: "vga:300" fails here; "et3000:768" passes this check and then fails on the next
        // line.
        if (!emu_parse_number(kb, 10, 4096, v) || (v != 256 && v != 512 && v != 768 && v != 1024))
            return fail("video memory must be 256, 512, 768 or 1024 KB");
        if (c.chipset == Chipset::Et3000 && v > 512) return fail("an ET3000 holds 256 or 512 KB");
        c.vram_kb = v;
    }
    // Once atib0 or atia7 has been read, a later hicolor leaves both registers alone. With
    // "atib0=10,hicolor=0" on a chipset, B0h is 10h and A7h stays 02h.
    bool ati_regs_given = false;
    // Returns false with why_not set for a known key with a bad value. For an unknown key, or a
    // value that does not parse, it returns false without a reason.
    auto take = [&](const std::string& key, const std::string& val, std::string& why_not) {
        uint32_t v = 0;
        if (key == "hicolor" || key == "hicolorbios") {
            if (val != "0" && val != "1") {
                why_not = key + " must be 0 or 1";
                return false;
            }
            bool on = val == "1";
            c.hicolor_bios = on;
            // hicolorbios changes only the BIOS flag; hicolor also sets the DAC type and the ATI
            // registers.
            if (key == "hicolor") {
                c.dac_type = on ? 1 : 0;
                if (!ati_regs_given) {
                    c.ati_b0 = on ? 0x08 : 0x00;
                    c.ati_a7 = on ? 0x02 : 0x00;
                }
            }
        } else if (key == "dactype") {
            if (val == "none" || val == "0")
                c.dac_type = 0;
            else if (emu_parse_number(val, 10, 255, v))
                c.dac_type = static_cast<int>(v);
            else {
                why_not = "dactype must be none or a number";
                return false;
            }
        } else if (key == "dcc" && emu_parse_number(val, 16, 0xFF, v)) {
            c.dcc = static_cast<uint8_t>(v);
        } else if (key == "switches" && emu_parse_number(val, 10, 15, v)) {
            c.switches = static_cast<uint8_t>(v);
        } else if (key == "trident" && emu_parse_number(val, 10, 15, v)) {
            c.trident_version = static_cast<uint8_t>(v);
        } else if (key == "atiport" && emu_parse_number(val, 16, 0xFFFE, v)) {
            c.ati_port = static_cast<uint16_t>(v);
        } else if (key == "atirev" && val.size() == 1) {
            c.ati_rev = val[0];
        } else if (key == "atib0" && emu_parse_number(val, 16, 0xFF, v)) {
            c.ati_b0 = static_cast<uint8_t>(v);
            ati_regs_given = true;
        } else if (key == "atia7" && emu_parse_number(val, 16, 0xFF, v)) {
            c.ati_a7 = static_cast<uint8_t>(v);
            ati_regs_given = true;
        } else if (key == "rom" && !val.empty() && val.size() <= 256) {
            c.rom_texts.push_back(val);
        } else if (key == "mode" && emu_parse_number(val, 16, 0x7F, v)) {
            c.start_mode = static_cast<uint8_t>(v);
        } else {
            return false;
        }
        return true;
    };
    if (!emu_read_options(parts, take, why, {"hicolor", "hicolorbios"})) return false;
    // A text that fails anywhere leaves out as it was.
    out = c;
    return true;
}

VideoConfig video_config_current() {
    VideoConfig c;
    auto s = emu_setting("ADAPTER");
    if (s && !s->empty()) {
        std::string why;
        if (video_config_parse(*s, c, &why)) return c;
        // A bad setting is reported and the program default is tried, instead of stopping.
        std::fprintf(stderr, "ZOLT_EMU_ADAPTER: %s; using the default adapter\n", why.c_str());
    }
    // A program default that does not parse is passed over without a message.
    if (!g_program_default.empty() && video_config_parse(g_program_default, c)) return c;
    video_config_parse("et4000:1024", c);
    return c;
}

// A null pointer clears the default.
void video_config_set_default(const char* adapter) { g_program_default = adapter ? adapter : ""; }
