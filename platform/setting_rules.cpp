/*
 * Refuses bad ZOLT_EMU_ environment settings before the machine runs. emu_settings_enforce asks
 * emu_settings_problem, which walks the raw environment, splits each ZOLT_EMU_ entry into name and
 * value and passes them to emu_setting_problem. That function scans kEmuSettingRules up to its
 * null-named row and runs the matching row's validator. The validators are small predicates: a
 * number reader with compile-time bounds, fixed word lists, and the parsers of the keyboard
 * script, display adapter and image board, whose parsed results are thrown away. The walk stops at
 * the first refused entry, so at most one line is reported.
 */
#include "platform/setting_rules.hpp"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "platform/bios/keyboard.hpp"
#include "platform/devices/targa_board.hpp"
#include "platform/devices/video_config.hpp"

// Declared here because the walk needs every variable, including names that no row knows, and
// getenv cannot list them.
extern char** environ;

namespace {

// A number as emu_setting_int reads it: decimal, or hex with 0x or a trailing h.
bool number(const std::string& value, int64_t& out) {
    // Works on a copy so that a prefix or suffix can be cut off. "40h" loses its h and reads as
    // hex 64, as does "0x40"; "0x" alone is too short to count as a prefix, so it stays base 10
    // and fails at its x.
    std::string s = value;
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s = s.substr(2);
    } else if (!s.empty() && (s.back() == 'h' || s.back() == 'H')) {
        base = 16;
        s.pop_back();
    }
    // strtoll would skip leading spaces and accept a sign on its own, so a '+' or a space in first
    // place is refused here. A leading '-' still parses and is left to the range check, which
    // refuses it wherever Lo is 0. A lone "h" leaves s empty and is refused.
    if (s.empty() || s[0] == '+' || s[0] == ' ') return false;
    errno = 0;
    char* end = nullptr;
    long long n = std::strtoll(s.c_str(), &end, base);
    // errno was cleared first so that a stale ERANGE cannot refuse a good value. Leftover text
    // ("12k", or "x" where nothing parsed) leaves end short of the terminator.
    if (*end != '\0' || errno == ERANGE) return false;
    out = n;
    return true;
}

// The bounds are template arguments so that each table row can hold a plain function pointer with
// its own range: in_range<0x1000, 0xF000> takes "A000h" (40960) and refuses "800h" (2048).
template <int64_t Lo, int64_t Hi>
bool in_range(const std::string& v) {
    int64_t n = 0;
    return number(v, n) && n >= Lo && n <= Hi;
}

// The n-th call of a kind fails (0: none).
bool count(const std::string& v) { return in_range<0, INT64_MAX>(v); }

// The match is exact and case-sensitive, so "ON" is refused where "on" is taken.
bool one_of(const std::string& v, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (v == w) return true;
    return false;
}

bool ems(const std::string& v) { return one_of(v, {"on", "off", "none", "absent", "badsig", "broken"}); }
bool xms(const std::string& v) { return one_of(v, {"on", "off", "none", "absent"}); }
bool keyboard(const std::string& v) { return one_of(v, {"none", "tty"}); }
bool clock_word(const std::string& v) { return one_of(v, {"real", "virtual"}); }
// rfind at position 0 is a starts-with test, and the size check needs at least one character after
// "png:", so "png:" alone is refused.
bool screen(const std::string& v) { return one_of(v, {"window", "none"}) || (v.rfind("png:", 0) == 0 && v.size() > 4); }
bool anything(const std::string&) { return true; }
bool keys(const std::string& v) { return kbd_script_valid(v); }
// The parse fills a local config that is discarded; only whether it succeeds counts.
bool adapter(const std::string& v) {
    VideoConfig c;
    return video_config_parse(v, c);
}
bool targa(const std::string& v) {
    TargaBoardConfig c;
    return targa_board_parse(v, c);
}
// The value is lower-cased first, so "0X348" and "348H" both come down to "348". The base is then
// matched as text, not as a number, so "0348" is refused.
bool jpeg_base(const std::string& v) {
    std::string s;
    for (char ch : v) s += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (s.size() > 2 && s[0] == '0' && s[1] == 'x') s = s.substr(2);
    if (!s.empty() && s.back() == 'h') s.pop_back();
    return one_of(s, {"none", "absent", "310", "340", "348", "390"});
}
bool jpeg_stuck(const std::string& v) { return one_of(v, {"none", "ready", "done", "half"}); }

}  // namespace

// Every ZOLT_EMU_ setting, with what it accepts. Numbers are decimal, or hexadecimal with 0x
// or a trailing h.
const EmuSettingRule kEmuSettingRules[] = {
    // memory and files
    {"CONV_KB", "a number of KB from 0 to 4194304", in_range<0, 4194304>},
    {"VBUF_MAX_MB", "a number of MB from 0 to 2047", in_range<0, 2047>},
    {"FAIL_OPEN", "a count n (the n-th call fails; 0 none)", count},
    {"FAIL_CREATE", "a count n (the n-th call fails; 0 none)", count},
    {"FAIL_READ", "a count n (the n-th call fails; 0 none)", count},
    {"FAIL_WRITE", "a count n (the n-th call fails; 0 none)", count},
    {"FAIL_SEEK", "a count n (the n-th call fails; 0 none)", count},
    {"FAIL_CLOSE", "a count n (the n-th call fails; 0 none)", count},
    {"FAIL_ALLOC", "a count n (the n-th call fails; 0 none)", count},
    {"FAIL_ALLOC_ABOVE", "a number of bytes", count},
    {"DISK_FULL", "a number of bytes", count},
    // memory drivers
    {"EMS", "on, off, badsig or broken", ems},
    {"EMS_KB", "a number of KB from 0 to 1048560", in_range<0, 1048560>},
    {"EMS_VERSION", "a version byte, e.g. 40h", in_range<0, 255>},
    {"EMS_FRAME", "a segment from 1000h to F000h", in_range<0x1000, 0xF000>},
    {"EMS_FAIL_ALLOC", "a count n (the n-th call fails; 0 none)", count},
    {"EMS_FAIL_MAP", "a count n (the n-th call fails; 0 none)", count},
    {"EMS_FAIL_FREE", "a count n (the n-th call fails; 0 none)", count},
    {"XMS", "on or off", xms},
    {"XMS_KB", "a number of KB from 0 to 4194304", in_range<0, 4194304>},
    {"XMS_FAIL_ALLOC", "a count n (the n-th call fails; 0 none)", count},
    {"XMS_FAIL_MOVE", "a count n (the n-th call fails; 0 none)", count},
    {"XMS_FAIL_FREE", "a count n (the n-th call fails; 0 none)", count},
    // keyboard, clock, screen
    {"KEYBOARD", "none or tty", keyboard},
    {"KEYS", "keys ESC, ENTER, SPACE, TAB, one character or 0xNNNN, each with an optional @n, separated by commas",
     keys},
    {"CLOCK", "real or virtual", clock_word},
    {"SCREEN", "window, png:<directory> or none", screen},
    {"FRAMES", "a directory", anything},
    {"SCREEN_FAIL_ALLOC", "a count n (the n-th copy of a screen fails; 0 none)", count},
    // display adapter and boards
    {"ADAPTER",
     "none, ega, ega-mono, vga, et3000, et4000, ati, paradise, trident or video7, with :<KB> and options (hicolor "
     "or hicolor=0/1, dactype=, rom=, ...)",
     adapter},
    {"TARGA", "none, on, 8, 16, 24 or 32, with base=, seg=, lines=", targa},
    {"JPEG", "none or the base 310, 340, 348 or 390", jpeg_base},
    {"JPEG_ID", "a number from 0 to 65535", in_range<0, 65535>},
    {"JPEG_LATENCY", "a number of polls from 0 to 1000000", in_range<0, 1000000>},
    {"JPEG_TRICKLE", "a number of polls from 0 to 1000000", in_range<0, 1000000>},
    {"JPEG_STUCK", "none, ready, done or half", jpeg_stuck},
    {"JPEG_STRICT", "0 or 1", in_range<0, 1>},
    {nullptr, nullptr, nullptr},
};

std::string emu_setting_problem(const std::string& name, const std::string& value) {
    for (const EmuSettingRule* r = kEmuSettingRules; r->name; ++r) {
        if (name != r->name) continue;
        // The empty-value shortcut comes only after a name has matched, so an unknown name with an
        // empty value still reaches the refusal below.
        if (value.empty() || r->valid(value)) return "";
        return "ZOLT_EMU_" + name + ": cannot read '" + value + "'; it takes " + r->accepts;
    }
    return "ZOLT_EMU_" + name + ": no such setting of the emulated machine (the README lists them)";
}

std::string emu_settings_problem() {
    // The e guard covers a null environ. Entries are checked in the environment's own order.
    for (char** e = environ; e && *e; ++e) {
        const char* entry = *e;
        if (std::strncmp(entry, "ZOLT_EMU_", 9) != 0) continue;
        const char* eq = std::strchr(entry, '=');
        if (!eq) continue;
        // The name is everything between the prefix and the first '=', and the value is everything
        // after it, later '=' signs included. "ZOLT_EMU_=1" gives an empty name, which no row has.
        std::string name(entry + 9, eq);
        std::string problem = emu_setting_problem(name, eq + 1);
        if (!problem.empty()) return problem;
    }
    return "";
}

void emu_settings_enforce() {
    std::string problem = emu_settings_problem();
    if (problem.empty()) return;
    // Standard output is flushed first so that anything already printed comes before the refusal
    // line when both streams share a terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", problem.c_str());
    std::exit(1);
}
