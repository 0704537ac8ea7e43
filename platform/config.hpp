// The emulated machine's settings: environment variables named ZOLT_EMU_<NAME>.
// They describe the PC the programs run on (memory drivers, boards, adapter, keyboard, clock),
// like a BIOS set-up screen. They are read once, on first use; tests may override them.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The value of ZOLT_EMU_<name>, or nothing when it is not set.
std::optional<std::string> emu_setting(const std::string& name);
// A numeric setting (decimal, or hex with 0x or a trailing h); dflt when unset or unreadable.
int64_t emu_setting_int(const std::string& name, int64_t dflt);
// A number inside a setting's value: decimal for base 10; for base 16 hex with an optional
// "0x" or a trailing "h". False when it is not a number or exceeds limit.
bool emu_parse_number(const std::string& s, int base, uint32_t limit, uint32_t& out);
// A setting's value cut at every `sep` (an empty value gives one empty part).
std::vector<std::string> emu_split(const std::string& text, char sep);
// The `key=value` options of a setting, the parts after its head word (parts[1] on, as
// emu_split cut them at ','). Empty parts are passed over; each option goes to `take`, which
// returns false for one it cannot read and may say why in its last argument. A bare word
// that is one of `flags` (the on/off options) stands for `word=1`. False, with why set, for
// the first option refused or without '=' that is no flag.
using EmuOptionTaker = std::function<bool(const std::string& key, const std::string& value, std::string& why)>;
bool emu_read_options(const std::vector<std::string>& parts, const EmuOptionTaker& take, std::string* why,
                      const std::vector<std::string>& flags = {});
// Tests: replace a setting (nullptr removes it), or forget every override and re-read the environment.
void emu_setting_override(const std::string& name, const char* value);
void emu_config_reset();
