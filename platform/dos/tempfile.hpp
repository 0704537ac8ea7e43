// The run time's temporary-name service. Names are the prefix followed by a decimal number
// that goes up from one request to the next; names that exist in any letter case are skipped.
// The directory is the one TMP names when it exists, else the one TMPDIR names, else /tmp. Files
// are created exclusively (never through a planted link) with mode 0600, and any still alive
// when the program ends, normally or by SIGINT/SIGTERM, are removed.
#pragma once
#include <cstdint>
#include <string>

// Creates a new temporary file open for reading and writing. Returns its handle and stores
// its full name in name_out, or returns a negative value when none can be created.
[[nodiscard]] int16_t dos_temp_create(const std::string& prefix, std::string& name_out);
// The file of that host name is gone (deleted by its owner): stop tracking it.
void dos_temp_forget(const std::string& host_name);
// Tests: start numbering again at 1.
void dos_temp_reset_counter();
// Removes every temporary file still alive (run at exit).
void dos_temp_cleanup();
