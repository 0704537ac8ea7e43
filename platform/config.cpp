/*
 * Reads ZOLT_EMU_-prefixed environment variables through a cache that also remembers the absent
 * ones. Also provides parsers for numbers, for splitting values, and for key=value option lists.
 */
#include "platform/config.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace {
struct Cache {
    std::map<std::string, std::optional<std::string>> values;
};
Cache& cache() {
    static Cache c;
    return c;
}
}  // namespace

std::optional<std::string> emu_setting(const std::string& name) {
    auto& c = cache();
    auto it = c.values.find(name);
    // A cached absence is returned as well, so each name is read from the environment at most once
    // until emu_config_reset.
    if (it != c.values.end()) return it->second;
    const char* v = std::getenv(("ZOLT_EMU_" + name).c_str());
    std::optional<std::string> r;
    if (v) r = std::string(v);
    c.values[name] = r;
    return r;
}

int64_t emu_setting_int(const std::string& name, int64_t dflt) {
    auto v = emu_setting(name);
    if (!v || v->empty()) return dflt;
    std::string s = *v;
    int base = 10;
    // Examples: "0x1F" and "1Fh" both give 31, "12abc" gives dflt, and "-5" passes through as -5.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s = s.substr(2);
    } else if (s.back() == 'h' || s.back() == 'H') {
        base = 16;
        s.pop_back();
    }
    char* end = nullptr;
    long long n = std::strtoll(s.c_str(), &end, base);
    if (end == s.c_str() || *end != '\0') return dflt;
    return n;
}

bool emu_parse_number(const std::string& s, int base, uint32_t limit, uint32_t& out) {
    std::string t = s;
    if (base == 16) {
        if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X'))
            t = t.substr(2);
        else if (!t.empty() && (t.back() == 'h' || t.back() == 'H'))
            t.pop_back();
    }
    // Signs and spaces are refused because strtoul would accept them and wrap "-1" to a huge
    // value.
    if (t.empty() || t[0] == '-' || t[0] == '+' || t[0] == ' ') return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(t.c_str(), &end, base);
    if (*end != '\0' || v > limit) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

std::vector<std::string> emu_split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    size_t i = 0;
    for (;;) {
        size_t j = text.find(sep, i);
        // Example: "a,,b" gives "a", "" and "b"; text with no sep in it comes back as the only
        // part.
        parts.push_back(text.substr(i, j == std::string::npos ? std::string::npos : j - i));
        if (j == std::string::npos) break;
        i = j + 1;
    }
    return parts;
}

bool emu_read_options(const std::vector<std::string>& parts, const EmuOptionTaker& take, std::string* why,
                      const std::vector<std::string>& flags) {
    for (size_t k = 1; k < parts.size(); ++k) {
        std::string p = parts[k];
        if (p.empty()) continue;
        size_t eq = p.find('=');
        // With flags {"fast"}, a bare "fast" becomes "fast=1"; "a=b=c" splits at the first '='
        // into key "a" and value "b=c".
        if (eq == std::string::npos && std::find(flags.begin(), flags.end(), p) != flags.end()) {
            eq = p.size();
            p += "=1";
        }
        std::string m;
        if (eq == std::string::npos)
            m = "option '" + p + "' has no value";
        else if (!take(p.substr(0, eq), p.substr(eq + 1), m) && m.empty())
            m = "cannot read option '" + p + "'";
        // A message left by take stops the reading even when take returned true.
        if (!m.empty()) {
            if (why) *why = m;
            return false;
        }
    }
    return true;
}

void emu_setting_override(const std::string& name, const char* value) {
    auto& c = cache();
    // The override goes into the cache, so emu_setting returns it without reading the environment;
    // nullptr caches an absence.
    if (value)
        c.values[name] = std::string(value);
    else
        c.values[name] = std::nullopt;
}

void emu_config_reset() { cache().values.clear(); }
