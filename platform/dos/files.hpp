// DOS file services of the emulated PC: open, create, read, write, seek, close, delete.
// Handles are small positive numbers that are never 0..4 (0 means "no file" to the library,
// 1..4 were DOS's standard devices). Names are resolved as DOS did: case-insensitively, an
// exact match winning, with '\' and '/' both separating directories.
#pragma once
#include <cstdint>
#include <string>

// Open flags, as the run time passed them to DOS.
enum : uint16_t {
    DOS_RDONLY = 0x0000,
    DOS_WRONLY = 0x0001,
    DOS_RDWR = 0x0002,
    DOS_CREAT = 0x0100,
    DOS_TRUNC = 0x0200,
    DOS_EXCL = 0x0400,
    DOS_BINARY = 0x8000,  // "untranslated": nothing to do on this machine
};
// Permission bits.
enum : uint16_t { DOS_S_IWRITE = 0x0080, DOS_S_IREAD = 0x0100 };

enum : int16_t { DOS_SEEK_SET = 0, DOS_SEEK_CUR = 1, DOS_SEEK_END = 2 };

// DOS error numbers that the services report (negated by dos_open).
enum : int16_t {
    DOSERR_NO_FILE = 2,
    DOSERR_NO_PATH = 3,
    DOSERR_TOO_MANY = 4,
    DOSERR_ACCESS = 5,
    DOSERR_NO_MEMORY = 8,
    DOSERR_NO_MORE = 18,
};

// Opens (or with DOS_CREAT creates) a file. Returns a handle >= 5, or a negative DOS error.
// A name to be created whose last part still holds '*' or '?' is refused (-DOSERR_ACCESS).
[[nodiscard]] int16_t dos_open(const std::string& path, uint16_t flags, uint16_t pmode = DOS_S_IREAD | DOS_S_IWRITE);
// Transfers loop over short host transfers until n bytes, end of file or an error.
// They return the count moved, or -1 when nothing could be moved because of an error.
int32_t dos_read(int16_t h, void* buf, uint32_t n);
int32_t dos_write(int16_t h, const void* buf, uint32_t n);
// Returns the new position, or -1.
int32_t dos_seek(int16_t h, int32_t offset, int16_t whence);
int32_t dos_tell(int16_t h);
int32_t dos_filelength(int16_t h);
// 0, or -1 for a handle that is not open or whose close failed (the handle is gone either
// way); a written file's last data may reach the disk only at its close.
[[nodiscard]] int16_t dos_close(int16_t h);
[[nodiscard]] int16_t dos_unlink(const std::string& path);  // 0, or -1

// The host path that a DOS name stands for. With for_create the last part is kept as given
// (directories are still matched case-insensitively); otherwise an existing file is looked up.
std::string dos_host_path(const std::string& name, bool for_create = false);
// True when both names reach the same existing file (device and inode).
bool dos_same_file(const std::string& a, const std::string& b);
// True when the last part of the name holds '*' or '?'.
bool dos_name_has_wildcard(const std::string& name);
// True when the existing file of that name (in any case) was created or emptied through
// dos_open since the last dos_written_reset: the converting programs write a target at most
// once a run.
bool dos_written_since_reset(const std::string& name);
void dos_written_reset();

// Injected failures for tests. A count n > 0 makes the n-th call of that kind (counted from
// the last reset) fail; disk_full_after >= 0 lets only that many bytes be written in all.
// Read from ZOLT_EMU_FAIL_OPEN, _FAIL_CREATE, _FAIL_READ, _FAIL_WRITE, _FAIL_SEEK, _FAIL_CLOSE
// and ZOLT_EMU_DISK_FULL at reset.
struct DosFileFaults {
    int64_t open_fail_at = 0;
    int64_t create_fail_at = 0;
    int64_t read_fail_at = 0;
    int64_t write_fail_at = 0;
    int64_t seek_fail_at = 0;
    int64_t disk_full_after = -1;
    int64_t close_fail_at = 0;
    // counters
    int64_t opens = 0, creates = 0, reads = 0, writes = 0, seeks = 0, written = 0, closes = 0;
};
DosFileFaults& dos_file_faults();
void dos_file_faults_reset();
// Number of handles currently open (tests check that nothing leaks).
int dos_open_handle_count();
