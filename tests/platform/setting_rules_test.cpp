// The table of the machine's settings: every name that the sources read is in it, and each
// row accepts what it says and refuses what it cannot read.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "platform/devices/video_config.hpp"
#include "platform/setting_rules.hpp"

namespace {

// The table ends at the first row whose name is null. Each name must appear only once and carry
// non-empty accepts text, and the scan below checks every literal name passed to the two readers
// against this set.
TEST(SettingRules, EveryNameTheSourcesReadIsInTheTable) {
    std::set<std::string> table;
    for (const EmuSettingRule* r = kEmuSettingRules; r->name; ++r) {
        EXPECT_TRUE(table.insert(r->name).second) << "twice: " << r->name;
        EXPECT_NE(std::string(r->accepts), "") << r->name;
    }
    int found = 0;
    // Only .cpp files under these three directories of ZOLT_SRC_DIR are scanned, so a name read
    // only in a header is not checked.
    for (const char* dir : {"platform", "lib", "apps"}) {
        for (const auto& e : std::filesystem::recursive_directory_iterator(std::string(ZOLT_SRC_DIR) + "/" + dir)) {
            if (e.path().extension() != ".cpp") continue;
            std::ifstream in(e.path());
            std::stringstream text;
            text << in.rdbuf();
            std::string s = text.str();
            // Each occurrence of either call prefix followed by an opening quote is a candidate;
            // the name is the run of upper-case letters, digits and underscores after that quote.
            for (const std::string call : {"emu_setting(\"", "emu_setting_int(\""}) {
                for (size_t at = s.find(call); at != std::string::npos; at = s.find(call, at + 1)) {
                    size_t from = at + call.size(), to = from;
                    while (to < s.size() &&
                           (std::isupper(uint8_t(s[to])) || std::isdigit(uint8_t(s[to])) || s[to] == '_'))
                        ++to;
                    // A candidate counts only when the run is non-empty and a quote closes it at
                    // once. emu_setting("EMS") is taken, while emu_setting(name) or
                    // emu_setting("ems") is skipped, because lower case ends the run at its first
                    // character.
                    if (to == from || to >= s.size() || s[to] != '"') continue;
                    ++found;
                    const std::string name = s.substr(from, to - from);
                    EXPECT_TRUE(table.count(name)) << name << " read in " << e.path();
                }
            }
        }
    }
    // The floor makes a scan that matches nothing, such as one pointed at the wrong directory,
    // fail instead of passing with zero checks.
    EXPECT_GT(found, 20);
}

// The cases cover case-sensitive words ("on" taken, "On" refused), a letter O inside a number, an
// empty value that passes, and a name absent from the table. Each case is checked on its own.
TEST(SettingRules, ValuesAcceptedAndRefused) {
    struct Case {
        const char* name;
        const char* value;
        bool ok;
    } cases[] = {
        {"EMS", "on", true},
        {"EMS", "broken", true},
        {"EMS", "On", false},
        {"EMS_KB", "1024", true},
        {"EMS_KB", "-1", false},
        {"EMS_FRAME", "E000h", true},
        {"EMS_FRAME", "0xF800", false},
        {"XMS", "absent", true},
        {"XMS", "badsig", false},
        {"CONV_KB", "640", true},
        {"CONV_KB", "64O", false},
        {"FAIL_CLOSE", "2", true},
        {"FAIL_READ", "two", false},
        {"KEYS", "ESC@3,A", true},
        {"KEYS", "ESCAPE", false},
        {"KEYS", "0x1C0D", true},
        {"KEYS", "0x1C0D0", false},
        {"CLOCK", "virtual", true},
        {"SCREEN", "png:", false},
        {"SCREEN", "png:out", true},
        {"ADAPTER", "ega-mono", true},
        {"ADAPTER", "cga", false},
        {"ADAPTER", "et4000:1024,hicolor", true},
        {"ADAPTER", "et4000:1024,hicolor,hicolorbios", true},
        {"ADAPTER", "et4000,hicolors", false},
        {"ADAPTER", "et4000,mode", false},
        {"TARGA", "16", true},
        {"TARGA", "12", false},
        {"JPEG", "390h", true},
        {"JPEG", "391", false},
        {"JPEG_STRICT", "2", false},
        {"JPEG_STUCK", "half", true},
        {"VBUF_MAX_MB", "4096", false},
        {"EMS", "", true},
        {"NO_SUCH", "1", false},
    };
    for (const auto& c : cases) {
        std::string p = emu_setting_problem(c.name, c.value);
        EXPECT_EQ(p.empty(), c.ok) << c.name << "=" << c.value << ": " << p;
        if (!c.ok) {
            // A refusal names the full variable first: EMS=On must give a message beginning
            // "ZOLT_EMU_EMS: ".
            EXPECT_EQ(p.find(std::string("ZOLT_EMU_") + c.name + ": "), 0u) << p;
        }
    }
}

// A bare on/off word is that option set to 1.
TEST(SettingRules, ABareFlagWordIsOn) {
    // Each flag is parsed bare, as =1 and as =0 after three different adapter heads. The bare form
    // must agree with =1 on every field checked and differ from =0.
    for (const char* head : {"vga", "et4000:512", "trident"}) {
        for (const char* flag : {"hicolor", "hicolorbios"}) {
            SCOPED_TRACE(std::string(head) + "," + flag);
            VideoConfig bare, one, zero;
            ASSERT_TRUE(video_config_parse(std::string(head) + "," + flag, bare));
            ASSERT_TRUE(video_config_parse(std::string(head) + "," + flag + "=1", one));
            ASSERT_TRUE(video_config_parse(std::string(head) + "," + flag + "=0", zero));
            // Both words, hicolor and hicolorbios, leave hicolor_bios set when given bare.
            EXPECT_TRUE(bare.hicolor_bios);
            EXPECT_EQ(bare.hicolor_bios, one.hicolor_bios);
            EXPECT_EQ(bare.dac_type, one.dac_type);
            EXPECT_EQ(bare.ati_b0, one.ati_b0);
            EXPECT_NE(bare.hicolor_bios, zero.hicolor_bios);
        }
    }
}

}  // namespace
