// The DOS environment: the programs' own settings (TARGA, TARGASET, TMP) as the user set them.
#pragma once
#include <string>

// 1 with the value when the variable is set (an empty value counts as set), else 0.
int dos_getenv(const std::string& name, std::string* value);
