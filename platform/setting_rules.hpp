// What every ZOLT_EMU_ setting accepts, in one table (setting_rules.cpp), checked when the
// machine starts: a value that cannot be read, or a ZOLT_EMU_ name that no part of the machine
// reads, stops the program before it touches any file, instead of being taken as the default.
// A part of the machine that reads a new setting adds its row to the table.
#pragma once
#include <string>

struct EmuSettingRule {
    const char* name;     // without the ZOLT_EMU_ prefix
    const char* accepts;  // in words, for the refusal line
    bool (*valid)(const std::string& value);
};

// The table, ended by a row whose name is null.
extern const EmuSettingRule kEmuSettingRules[];

// The refusal line (without its newline) for one setting, or "" when the value is accepted.
// An empty value counts as unset.
std::string emu_setting_problem(const std::string& name, const std::string& value);
// The first refusal line for the process's environment, or "".
std::string emu_settings_problem();
// At machine start: with a refusal, prints its line on standard error and exits with status 1.
void emu_settings_enforce();
