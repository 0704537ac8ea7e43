/*
 * Answers interrupt 16h from a queue of key words, each gated by a poll number that g_polls must
 * reach before the key can be seen. Keys enter the queue from a parsed script, from kbd_push, or
 * from terminal bytes that tty_fill reads while polling. Every poll bumps g_polls and calls the
 * pump. The terminal goes into raw mode only at the first poll and is restored by an exit hook or
 * by kbd_reset. kbd_install chooses the back-end once; kbd_reset chooses it again.
 */
#include "platform/bios/keyboard.hpp"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <deque>
#include <vector>

#include "platform/bios/interrupt.hpp"
#include "platform/config.hpp"
#include "platform/dos/clock.hpp"
#include "platform/dos/names.hpp"
#include "platform/exit_hooks.hpp"

namespace {

enum class Backend { None, Script, Tty };

// at_poll 0 makes a key visible at once; otherwise it waits until g_polls reaches that count.
struct Queued {
    uint16_t key;
    uint64_t at_poll;
};

Backend g_backend = Backend::None;
std::deque<Queued> g_queue;
// Counts calls of 01h/11h and each waiting round of 00h/10h.
uint64_t g_polls = 0;
void (*g_pump)() = nullptr;

bool g_raw = false;
termios g_saved{};

void tty_restore() {
    if (g_raw) {
        tcsetattr(0, TCSANOW, &g_saved);
        g_raw = false;
    }
}

void tty_raw() {
    if (g_raw) return;
    // If standard input cannot be switched to raw mode, the back-end becomes None, so later polls
    // stop trying the terminal.
    if (tcgetattr(0, &g_saved) != 0) {
        g_backend = Backend::None;
        return;
    }
    termios t = g_saved;
    t.c_lflag &= ~(ICANON | ECHO);
    // VMIN and VTIME of 0 let read return at once, so a poll never blocks on the terminal.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(0, TCSANOW, &t) != 0) {
        g_backend = Backend::None;
        return;
    }
    g_raw = true;
    emu_at_exit(tty_restore);
}

bool tty_byte(uint8_t& b, int wait_ms) {
    pollfd p{0, POLLIN, 0};
    // False on timeout, a poll error or a failed read; wait_ms 0 only checks bytes already there.
    if (::poll(&p, 1, wait_ms) <= 0 || !(p.revents & POLLIN)) return false;
    return ::read(0, &b, 1) == 1;
}

// Scan codes for the characters a person is likely to type while a picture is shown.
uint16_t key_for_char(uint8_t c) {
    if (c == 27) return KEY_ESC;
    if (c == '\r' || c == '\n') return KEY_ENTER;
    if (c == ' ') return 0x3920;
    if (c == '\t') return 0x0F09;
    return c;  // scan code 0: nothing in the system looks at it
}

void tty_fill() {
    uint8_t b;
    while (tty_byte(b, 0)) {
        if (b == 27) {
            // A lone ESC is the ESC key; ESC followed at once by more bytes is a function or
            // arrow key's sequence, which is swallowed as one non-ESC key.
            uint8_t n;
            if (!tty_byte(n, 20)) {
                g_queue.push_back({KEY_ESC, 0});
                continue;
            }
            // Bytes up to and including a letter or '~' belong to the sequence, and a gap over 2
            // ms also ends it: ESC [ A queues one 0x0000 key.
            while (tty_byte(n, 2)) {
                if ((n >= 'A' && n <= 'Z') || (n >= 'a' && n <= 'z') || n == '~') break;
            }
            g_queue.push_back({0x0000, 0});
            continue;
        }
        g_queue.push_back({key_for_char(b), 0});
    }
}

bool parse_script(const std::string& s, std::deque<Queued>& out) {
    out.clear();
    size_t i = 0;
    // "A,B,ESC,C@5" gives 'A', 'B' and ESC at once and 'C' from the fifth poll; empty tokens, as
    // in "A,,B" or after a trailing comma, are skipped.
    while (i <= s.size()) {
        size_t j = s.find(',', i);
        if (j == std::string::npos) j = s.size();
        std::string tok = s.substr(i, j - i);
        i = j + 1;
        if (tok.empty()) {
            if (j >= s.size()) break;
            continue;
        }
        uint64_t at = 0;
        size_t a = tok.rfind('@');
        // An '@' in first place is the key itself, so "@@5" is '@' at poll 5. Counts longer than
        // 18 digits are refused, which keeps stoull from overflowing.
        if (a != std::string::npos && a > 0) {
            std::string n = tok.substr(a + 1);
            if (n.empty() || n.size() > 18 || n.find_first_not_of("0123456789") != std::string::npos) return false;
            at = std::stoull(n);
            tok = tok.substr(0, a);
        }
        std::string u = dos_upper(tok);
        uint16_t key;
        if (u == "ESC")
            key = KEY_ESC;
        else if (u == "ENTER")
            key = KEY_ENTER;
        else if (u == "SPACE")
            key = 0x3920;
        else if (u == "TAB")
            key = 0x0F09;
        else if (u.size() > 2 && u[0] == '0' && u[1] == 'X') {
            std::string hex = u.substr(2);
            // One to four hex digits after the prefix: "0x1c0d", uppercased to "0X1C0D", gives
            // 1C0Dh.
            if (hex.size() > 4 || hex.find_first_not_of("0123456789ABCDEF") != std::string::npos) return false;
            key = static_cast<uint16_t>(std::stoul(hex, nullptr, 16));
        } else if (tok.size() == 1)
            key = key_for_char(static_cast<uint8_t>(tok[0]));
        else
            return false;
        out.push_back({key, at});
        if (j >= s.size()) break;
    }
    return true;
}

// Only the front is checked, so a pushed key behind a scripted key not yet due waits for it.
bool front_ready() { return !g_queue.empty() && g_queue.front().at_poll <= g_polls; }

void int16(Regs& r) {
    switch (r.ah()) {
        case 0x01:
        case 0x11: {
            ++g_polls;
            if (g_pump) g_pump();
            if (g_backend == Backend::Tty) {
                tty_raw();
                // tty_raw may have switched the back-end to None, hence the second check.
                if (g_backend == Backend::Tty) tty_fill();
            }
            if (front_ready()) {
                // 01h leaves the key queued; only 00h/10h removes it.
                r.ax = g_queue.front().key;
                r.set_zf(false);
            } else {
                r.set_zf(true);
            }
            break;
        }
        case 0x00:
        case 0x10: {
            for (;;) {
                if (front_ready()) {
                    r.ax = g_queue.front().key;
                    g_queue.pop_front();
                    return;
                }
                if (g_backend != Backend::Tty && !g_pump) {
                    r.ax = 0;  // nothing can ever arrive: do not hang
                    return;
                }
                ++g_polls;
                if (g_pump) g_pump();
                if (g_backend == Backend::Tty) {
                    tty_raw();
                    tty_fill();
                }
                emu_idle();
            }
        }
        default: break;
    }
}

void choose_backend() {
    g_queue.clear();
    g_polls = 0;
    auto script = emu_setting("KEYS");
    auto kind = emu_setting("KEYBOARD");
    // A key script takes precedence over the keyboard setting.
    if (script) {
        g_backend = Backend::Script;
        parse_script(*script, g_queue);
    } else if (kind && *kind == "none") {
        g_backend = Backend::None;
    } else if (isatty(0)) {
        g_backend = Backend::Tty;
    } else {
        g_backend = Backend::None;
    }
}

bool g_chosen = false;

}  // namespace

bool kbd_script_valid(const std::string& script) {
    std::deque<Queued> keys;
    return parse_script(script, keys);
}

void kbd_install() {
    // The back-end is chosen only at the first install, so installing again keeps the queue and
    // poll count.
    if (!g_chosen) {
        g_chosen = true;
        choose_backend();
    }
    emu_set_vector(0x16, int16);
}

void kbd_reset() {
    // The terminal is restored before choosing again, so a later tty_raw saves its normal
    // settings.
    tty_restore();
    g_pump = nullptr;
    choose_backend();
    g_chosen = true;
}

void kbd_push(uint16_t key) { g_queue.push_back({key, 0}); }

bool kbd_script(const std::string& script) {
    std::deque<Queued> q;
    if (!parse_script(script, q)) return false;
    // The queue changes only when the whole script parses, and g_polls restarts so that "@n"
    // counts from this call.
    g_queue = q;
    g_polls = 0;
    return true;
}

void kbd_set_pump(void (*pump)()) { g_pump = pump; }
int kbd_pending() { return static_cast<int>(g_queue.size()); }
