// The viewer's whole program on a fuzzed command line and fuzzed files: the input's first line
// is the command line (its words split at blanks), the rest is the file IN.DAT, or, split at
// the first "\n==\n", the files IN.DAT and OUT.DAT. ZOLTDISP runs in the scratch folder on the
// emulated Super VGA with the TARGA board fitted, no window, the virtual clock, no keyboard.
// Besides the harness's checks (no handle, descriptor, memory block, EMS or XMS handle or swap
// file left; the files unchanged), the exit status must be one the program gives and its
// output must be made only of the program's own lines, in the order it prints them.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "apps/view/view_main.hpp"
#include "fuzz/targets/fuzz_target.hpp"
#include "fuzz/targets/program_road.hpp"
#include "lib/buffer/util.hpp"
#include "lib/formats/detect.hpp"
#include "platform/dos/clock.hpp"
#include "support/test_support.hpp"
#include "view/view_test_support.hpp"

namespace {

const zf::Settings kViewMachine = {{"SCREEN", "none"}, {"KEYBOARD", "none"}, {"TARGA", "16,seg=D000"}};
const std::string kOneName =
    "ERROR ZOLTDISP takes one name, then option words that start with /; quote wildcard patterns, e.g. zoltdisp "
    "'*.jpg' /T4\n";

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

// The number of a /T word as the viewer reads it: blanks skipped, a sign, digits, low 16 bits.
int16_t t_number(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    uint32_t n = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) n = n * 10u + uint32_t(s[i] - '0');
    if (negative) n = 0u - n;
    return int16_t(uint16_t(n & 0xFFFFu));
}

// Matches the output of a walk over the files: for each file shown, in name order, either the
// lines of a file the detection refused or the "Viewing" line, followed by the ERROR line when
// the viewer failed. Every code printed must be negative.
bool walk_matches(const std::string& out, size_t at, const std::vector<std::string>& names, size_t next, bool targa) {
    if (at == out.size()) return true;
    for (size_t n = next; n < names.size(); ++n) {
        const std::string& name = names[n];
        // ERROR <code> VIEWING IMAGE FILE <name>, after the title, at `from`; returns its end.
        auto error_at = [&](size_t from) -> size_t {
            std::string head = vt_view::kTitle + "ERROR -";
            if (out.compare(from, head.size(), head) != 0) return std::string::npos;
            size_t p = from + head.size(), digits = p;
            while (p < out.size() && out[p] >= '1' && out[p] <= '9' && p - digits < 5) ++p;
            while (p < out.size() && out[p] >= '0' && out[p] <= '9' && p - digits < 5) ++p;
            if (p == digits) return std::string::npos;
            std::string tail = " VIEWING IMAGE FILE " + name + "\n";
            return out.compare(p, tail.size(), tail) == 0 ? p + tail.size() : std::string::npos;
        };
        size_t e = error_at(at);
        if (e != std::string::npos) {
            std::string opening = "ZOLTDISP: error opening file " + name + "\n\a";
            if (out.compare(e, opening.size(), opening) == 0 &&
                walk_matches(out, e + opening.size(), names, n + 1, targa))
                return true;
        }
        std::string viewing = vt_view::viewing(name, targa);
        if (out.compare(at, viewing.size(), viewing) == 0) {
            size_t p = at + viewing.size();
            if (walk_matches(out, p, names, n + 1, targa)) return true;
            size_t f = error_at(p);
            if (f != std::string::npos && walk_matches(out, f, names, n + 1, targa)) return true;
        }
    }
    return false;
}

// What the program printed and gave back, against what it may print for this command line.
std::string output_fault(const std::vector<std::string>& words, const std::vector<std::string>& names, int status,
                         const std::string& out) {
    auto done = [&](bool ok, const char* what) { return ok ? std::string() : std::string(what); };
    if (words.empty()) return done(status == 0 && out == vt_view::kTitle + vt_view::kUsage, "usage without a name");
    if (out == vt_view::kTitle + vt_view::kUsage + kOneName) return done(status == 0, "status after the one-name line");
    if (out == "TARGA Initialization error\n\n") return done(status == 0, "status after the board failed");
    for (size_t i = 1; i < words.size(); ++i)
        if (out == vt_view::kTitle + vt_view::kUsageBad + "BAD COMMAND " + upper(words[i]) + "\n")
            return done(status == 0, "status after BAD COMMAND");
    std::string none = "ZOLTDISP: no such file " + words[0] + "\n";
    if (out == none) return done(status == int(none.size()), "status after no such file");
    if (status != 18) return "exit status " + std::to_string(status);
    bool targa = false;
    for (size_t i = 1; i < words.size(); ++i) {
        std::string w = upper(words[i]);
        if (w.rfind("/TA", 0) == 0) targa = true;
        if (w.rfind("/V", 0) == 0) targa = false;
    }
    return done(!out.empty() && walk_matches(out, 0, names, 0, targa), "a line the program does not print");
}

}  // namespace

ZOLT_FUZZ_TARGET(view_main) {
    if (zf::machine_extra() != kViewMachine) {
        unsetenv("TARGASET");
        zf::build_machine(kViewMachine);
    }
    zf::ProgramInput input = zf::split_program_input(data, size);
    std::vector<std::string>& words = input.words;
    const std::string& files = input.first;
    const std::string& second = input.second;
    const bool two = input.two;

    // The name stays in the scratch folder (no folder part, no drive), and a wait of more than
    // a few seconds is cut to five, as the virtual clock still counts a long wait millisecond
    // by millisecond.
    if (!words.empty())
        for (char& c : words[0])
            if (c == '/' || c == '\\' || c == ':') c = '_';
    for (size_t i = 1; i < words.size(); ++i) {
        std::string w = upper(words[i]);
        if (w.size() >= 2 && w[0] == '/' && w[1] == 'T' && w.rfind("/TA", 0) != 0 && t_number(w.substr(2)) > 5)
            words[i] = "/T5";
    }

    zf::run_file(reinterpret_cast<const uint8_t*>(files.data()), files.size(), zf::Output::none,
                 [&](const std::string& src, const std::string& dst) {
                     std::string dir = src.substr(0, src.rfind('/'));
                     if (two) zt::write_file(dst, zf::Bytes(second.begin(), second.end()));
                     std::vector<std::string> names = {"IN.DAT"};
                     if (two) names.push_back("OUT.DAT");
                     // As the viewer's own target, a file that declares a picture of more than
                     // the write limit's worth of 24-bit pixels is not shown.
                     for (const std::string& n : names) {
                         ImageInfo found;
                         if (read_image_info(dir + "/" + n, &found) == 1 &&
                             uint64_t(found.width) * found.height * 3 > uint64_t(zf::kWriteLimit))
                             return int16_t(1);
                     }

                     std::string out;
                     const zf::Program viewer{view_main, "zoltdisp", "zoltdisp", [] {}, {}};
                     int status = zf::run_main(viewer, words, dir, out);

                     if (two)
                         zf::check(zt::read_file(dst) == zf::Bytes(second.begin(), second.end()), "OUT.DAT changed");
                     std::sort(names.begin(), names.end());
                     std::string why = output_fault(words, names, status, out);
                     zf::check(why.empty(), why + "; printed:\n" + out);
                     return int16_t(1);
                 });
}
