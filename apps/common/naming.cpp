/*
 * Derives target file names from wildcard patterns and holds two further shared helpers.
 * wildcard_target_name copies the pattern's directory and splits both the found name and the
 * pattern at their last lone dot. walk_field then builds the base and the extension separately, so
 * a '*' in the base never reaches into the extension. wait_seconds_or_key stands apart and polls
 * the clock and the keyboard until either one ends the wait.
 */
#include "apps/common/naming.hpp"

#include "platform/bios/key_poll.hpp"
#include "platform/dos/clock.hpp"
#include "platform/machine.hpp"

namespace {

bool is_sep(char c) { return c == '\\' || c == '/'; }

// Splits a name (no directory) at its last lone dot: a dot with no dot beside it.
void split_name(const std::string& s, std::string& base, std::string& ext) {
    // Scans from the end: "a.tar.gz" gives base "a.tar" and extension "gz", while "a..b" has no
    // lone dot and stays whole with an empty extension.
    for (size_t k = s.size(); k-- > 0;) {
        if (s[k] != '.') continue;
        bool next_dot = k + 1 < s.size() && s[k + 1] == '.';
        bool prev_dot = k > 0 && s[k - 1] == '.';
        if (!next_dot && !prev_dot) {
            base = s.substr(0, k);
            ext = s.substr(k + 1);
            return;
        }
    }
    base = s;
    ext.clear();
}

// One field of the walk: returns true when a '*' ended the field.
bool walk_field(const std::string& pat, const std::string& found, std::string& out) {
    // q counts only '?' positions, so a '*' resumes after them and not after literal characters:
    // pattern "x*" with found "abc" gives "xabc".
    size_t q = 0;
    for (size_t i = 0; i < pat.size(); ++i) {
        char c = pat[i];
        if (c == '*') {
            // Clamped because substr throws when its start lies past the end.
            out += found.substr(q < found.size() ? q : found.size());
            return true;
        }
        if (c == '?') {
            // past the end of the found field a '?' contributes nothing
            if (i < found.size()) out += found[i];
            ++q;
        } else {
            out += c;
        }
    }
    return false;
}

}  // namespace

int16_t has_star(const std::string& s) { return s.find('*') != std::string::npos ? 1 : 0; }

std::string wildcard_target_name(const std::string& found, const std::string& pattern) {
    size_t cut = pattern.find_last_of("\\/");
    std::string dir = cut == std::string::npos ? std::string() : pattern.substr(0, cut + 1);
    std::string pname = pattern.substr(dir.size());
    std::string fbase, fext, pbase, pext;
    split_name(found, fbase, fext);
    split_name(pname, pbase, pext);
    std::string out = dir;
    walk_field(pbase, fbase, out);
    out += '.';
    walk_field(pext, fext, out);
    // The dot added above is dropped when the extension came out empty: found "readme" under "*.*"
    // gives "readme." and then "readme". The size test keeps the copied directory whole.
    if (!out.empty() && out.back() == '.' && out.size() > dir.size()) out.pop_back();
    return out;
}

std::string path_dir_part(const std::string& src) {
    for (size_t i = src.size(); i-- > 0;)
        if (is_sep(src[i])) return src.substr(0, i + 1);
    return std::string();
}

void wait_seconds_or_key(int16_t n) {
    if (n <= 0) return;
    emu_present();
    uint32_t deadline = clock_ms() + static_cast<uint32_t>(int32_t(n) * 1000);
    bool taken = false;
    for (;;) {
        // Compared as a signed difference so the deadline is still met when the millisecond count
        // wraps; n = 5 puts the deadline 5000 ms ahead.
        if (static_cast<int32_t>(clock_ms() - deadline) >= 0) return;
        // A key seen on one pass ends the wait on the next pass, after one more idle call.
        if (taken) return;
        if (bios_key_poll()) taken = true;
        emu_idle();
    }
}
