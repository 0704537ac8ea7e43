#include "platform/dos/files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "platform/config.hpp"
#include "platform/host_pages.hpp"
#include "platform/dos/names.hpp"
#include "platform/dos/tempfile.hpp"

namespace {

std::set<int>& open_handles() {
    static std::set<int> s;
    return s;
}

bool faults_loaded = false;
DosFileFaults g_faults;

void load_faults() {
    if (faults_loaded) return;
    faults_loaded = true;
    g_faults = DosFileFaults{};
    g_faults.open_fail_at = emu_setting_int("FAIL_OPEN", 0);
    g_faults.create_fail_at = emu_setting_int("FAIL_CREATE", 0);
    g_faults.read_fail_at = emu_setting_int("FAIL_READ", 0);
    g_faults.write_fail_at = emu_setting_int("FAIL_WRITE", 0);
    g_faults.seek_fail_at = emu_setting_int("FAIL_SEEK", 0);
    g_faults.disk_full_after = emu_setting_int("DISK_FULL", -1);
    g_faults.close_fail_at = emu_setting_int("FAIL_CLOSE", 0);
}

int16_t errno_to_dos(int e) {
    switch (e) {
        case ENOENT: return DOSERR_NO_FILE;
        case ENOTDIR: return DOSERR_NO_PATH;
        case EMFILE:
        case ENFILE: return DOSERR_TOO_MANY;
        default: return DOSERR_ACCESS;
    }
}

bool is_open(int16_t h) { return h >= 5 && open_handles().count(h); }

// The files (device, inode) created or emptied since dos_written_reset.
std::set<std::pair<dev_t, ino_t>>& written() {
    static std::set<std::pair<dev_t, ino_t>> s;
    return s;
}

// Files opened for reading only are read ahead on the host: once a handle has been read in
// order (two reads with no seek between), a read that the buffer cannot serve fills it with
// one large host read, and the reads that follow in order come from it. The DOS calls, what
// they return and the position the program sees are what reading the file piece by piece
// gives; a seek or a write to the same file through another handle gives the unread bytes
// back first. The first fill is small and each next one twice as large, up to the whole
// buffer: a file of which only the header is read (the type probe's) touches a few pages of
// the buffer, not all of them.
constexpr uint32_t READ_AHEAD = 256 * 1024;
constexpr uint32_t READ_AHEAD_FIRST = 16 * 1024;

// The buffers of closed handles are kept for the next file instead of being handed back to the
// system: giving back pages that have been written makes the host drop them from its address
// translations one page at a time, which on a virtual machine costs far more than the pages
// themselves, and the next file would take fresh pages again. There are never more buffers than
// handles read at once; the kept ones go with the process.
std::vector<uint8_t*>& kept_buffers() {
    static auto* kept = new std::vector<uint8_t*>;  // never destroyed: the buffers stay reachable
    return *kept;
}

// A buffer the list has no room for goes back to the host (this runs where nothing may fail).
struct KeepBuffer {
    void operator()(uint8_t* p) const noexcept {
        if (!p) return;
        try {
            kept_buffers().push_back(p);
        } catch (const std::bad_alloc&) {
            delete[] p;
        }
    }
};
using ReadBuffer = std::unique_ptr<uint8_t[], KeepBuffer>;

// not cleared: only buf[0, end) is ever read, and pages never filled cost nothing
ReadBuffer take_buffer() {
    auto& kept = kept_buffers();
    if (kept.empty()) return ReadBuffer(new uint8_t[READ_AHEAD]);
    uint8_t* p = kept.back();
    kept.pop_back();
    return ReadBuffer(p);
}

struct ReadAhead {
    ReadBuffer buf;
    uint32_t at = 0, end = 0;           // the unread bytes are buf[at, end)
    uint32_t fill = READ_AHEAD_FIRST;  // the size of the next fill
    int in_order = 0;                   // reads since the last seek
    uint32_t mapped = 0;                // buf[0, mapped) has been mapped (map_ahead)
};

std::map<int, ReadAhead>& read_aheads() {
    static std::map<int, ReadAhead> m;
    return m;
}

ReadAhead* read_ahead(int16_t h) {
    auto& m = read_aheads();
    auto it = m.find(h);
    return it == m.end() ? nullptr : &it->second;
}

// Moves the host position back over the unread bytes and drops them.
void give_back(int h, ReadAhead& r) {
    if (r.end > r.at) (void)::lseek(h, -static_cast<off_t>(r.end - r.at), SEEK_CUR);
    r.at = r.end = 0;
    r.fill = READ_AHEAD_FIRST;
    r.in_order = 0;
}

// (device, inode) of every open handle, for `changed`.
std::map<int, std::pair<dev_t, ino_t>>& handle_files() {
    static std::map<int, std::pair<dev_t, ino_t>> m;
    return m;
}

// Another handle has changed the file (dev, ino): what its readers hold ahead may be stale.
void changed(int h, dev_t dev, ino_t ino) {
    for (auto& [fd, r] : read_aheads()) {
        auto it = handle_files().find(fd);
        if (fd != h && it != handle_files().end() && it->second == std::pair{dev, ino}) give_back(fd, r);
    }
}

// n bytes straight from the file, as many host reads as it takes; -1 on an error before any.
int32_t read_direct(int h, uint8_t* p, uint32_t n) {
    uint32_t done = 0;
    while (done < n) {
        ssize_t r = ::read(h, p + done, std::min<uint32_t>(n - done, 1u << 30));
        if (r < 0) {
            if (errno == EINTR) continue;
            return done ? static_cast<int32_t>(done) : -1;
        }
        if (r == 0) break;
        done += static_cast<uint32_t>(r);
    }
    return static_cast<int32_t>(done);
}

// The host's copy into the buffer would take a page fault on each page it fills first; the
// pages the next fill is to write, up to what the file still holds, are mapped beforehand in
// one request, which costs a tenth as much. Pages of the buffer that no fill reaches stay
// unmapped.
void map_ahead(int h, ReadAhead& r, uint32_t want) {
    struct stat st;
    const off_t at = ::lseek(h, 0, SEEK_CUR);
    if (at < 0 || ::fstat(h, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= at) return;
    const auto end = static_cast<uint32_t>(std::min<off_t>(want, st.st_size - at));
    if (end <= r.mapped) return;
    host_pages_map_now(r.buf.get() + r.mapped, end - r.mapped);
    r.mapped = end;
}

int32_t read_buffered(int h, ReadAhead& r, uint8_t* p, uint32_t n) {
    uint32_t done = std::min(n, r.end - r.at);
    if (done) std::memcpy(p, r.buf.get() + r.at, done);
    r.at += done;
    const bool in_order = ++r.in_order > 2;
    if (done == n) return static_cast<int32_t>(done);
    if (!in_order || n - done >= READ_AHEAD) {
        int32_t got = read_direct(h, p + done, n - done);
        if (got < 0) return done ? static_cast<int32_t>(done) : -1;
        return static_cast<int32_t>(done + static_cast<uint32_t>(got));
    }
    if (!r.buf) {
        // Without host memory for the buffer the piece is read as it is asked for.
        try {
            r.buf = take_buffer();
        } catch (const std::bad_alloc&) {
            int32_t got = read_direct(h, p + done, n - done);
            if (got < 0) return done ? static_cast<int32_t>(done) : -1;
            return static_cast<int32_t>(done + static_cast<uint32_t>(got));
        }
    }
    // at least what the piece still needs (less than the buffer), so the piece is whole
    const uint32_t want = std::max(r.fill, n - done);
    if (want > r.mapped) map_ahead(h, r, want);
    int32_t got = read_direct(h, r.buf.get(), want);
    r.fill = std::min(READ_AHEAD, 2 * r.fill);
    if (got <= 0) {
        r.at = r.end = 0;
        if (got == 0) return static_cast<int32_t>(done);
        // an error: the piece is read as it would have been, to report what that gives
        int32_t again = read_direct(h, p + done, n - done);
        if (again < 0) return done ? static_cast<int32_t>(done) : -1;
        return static_cast<int32_t>(done + static_cast<uint32_t>(again));
    }
    r.at = 0;
    r.end = static_cast<uint32_t>(got);
    const uint32_t more = std::min(n - done, r.end);
    std::memcpy(p + done, r.buf.get(), more);
    r.at = more;
    return static_cast<int32_t>(done + more);
}

}  // namespace

DosFileFaults& dos_file_faults() {
    load_faults();
    return g_faults;
}

void dos_file_faults_reset() {
    faults_loaded = false;
    load_faults();
}

int dos_open_handle_count() { return static_cast<int>(open_handles().size()); }

bool dos_name_has_wildcard(const std::string& name) {
    std::string n = dos_name_part(name);
    return n.find_first_of("*?") != std::string::npos;
}

std::string dos_host_path(const std::string& name, bool for_create) {
    std::string p = dos_slashes(name);
    if (p.empty()) return p;
    std::string dir = dos_dir_part(p);
    std::string last = p.substr(dir.size());
    std::string hostdir = dir.empty() ? std::string() : dos_resolve_dir(dir);
    if (for_create || last.empty()) return hostdir + last;
    std::string found = dos_lookup_name(hostdir.empty() ? "." : hostdir, last);
    return hostdir + (found.empty() ? last : found);
}

bool dos_written_since_reset(const std::string& name) {
    struct stat st;
    if (stat(dos_host_path(name).c_str(), &st) != 0) return false;
    return written().count({st.st_dev, st.st_ino}) != 0;
}

void dos_written_reset() { written().clear(); }

bool dos_same_file(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    if (stat(dos_host_path(a).c_str(), &sa) != 0) return false;
    if (stat(dos_host_path(b).c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int16_t dos_open(const std::string& path, uint16_t flags, uint16_t pmode) {
    auto& f = dos_file_faults();
    bool create = (flags & DOS_CREAT) != 0;
    if (path.empty()) return -DOSERR_NO_FILE;
    if (path.size() >= PATH_MAX) return -DOSERR_NO_PATH;
    f.opens++;
    if (f.open_fail_at > 0 && f.opens == f.open_fail_at) return -DOSERR_ACCESS;
    if (create) {
        f.creates++;
        if (f.create_fail_at > 0 && f.creates == f.create_fail_at) return -DOSERR_ACCESS;
        if (dos_name_has_wildcard(path)) return -DOSERR_ACCESS;
    }
    int oflags = O_CLOEXEC;
    switch (flags & 3) {
        case DOS_WRONLY: oflags |= O_WRONLY; break;
        case DOS_RDWR: oflags |= O_RDWR; break;
        default: oflags |= O_RDONLY; break;
    }
    if (create) oflags |= O_CREAT;
    if (flags & DOS_TRUNC) oflags |= O_TRUNC;
    if (flags & DOS_EXCL) oflags |= O_EXCL | O_NOFOLLOW;
    // DOS files are always readable; the write bit decides whether a new file is read-only.
    mode_t mode = 0444;
    if ((pmode & DOS_S_IWRITE) || !(pmode & DOS_S_IREAD)) mode |= 0222;
    if (flags & DOS_EXCL) mode = 0600;  // exclusive creates are private scratch files
    std::string host = dos_host_path(path, false);
    if (create) {
        // An existing file of the exact name (or, failing that, of the name in another case)
        // is the one DOS would have reached; a new file takes the name as given.
        struct stat st;
        if (stat(host.c_str(), &st) != 0) host = dos_host_path(path, true);
    }
    int fd = ::open(host.c_str(), oflags, mode);
    if (fd < 0) return static_cast<int16_t>(-errno_to_dos(errno));
    struct stat st;
    bool known = fstat(fd, &st) == 0;
    if (known && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return -DOSERR_ACCESS;
    }
    // The records of the file and of its handle take host memory. Without it the file is closed
    // again and the open fails with std::bad_alloc: no handle is left that the program does not
    // know of.
    try {
        if (known && (create || (flags & DOS_TRUNC)) && S_ISREG(st.st_mode)) written().insert({st.st_dev, st.st_ino});
    } catch (const std::bad_alloc&) {
        ::close(fd);
        throw;
    }
    if (fd < 5 || fd > 32767) {
        int nfd = fcntl(fd, F_DUPFD_CLOEXEC, 5);
        ::close(fd);
        if (nfd < 0 || nfd > 32767) {
            if (nfd >= 0) ::close(nfd);
            return -DOSERR_TOO_MANY;
        }
        fd = nfd;
    }
    read_aheads().erase(fd);
    handle_files().erase(fd);
    try {
        open_handles().insert(fd);
        if (known) {
            handle_files()[fd] = {st.st_dev, st.st_ino};
            if ((flags & 3) == DOS_RDONLY && !create && !(flags & DOS_TRUNC) && S_ISREG(st.st_mode))
                read_aheads()[fd] = ReadAhead{};
        }
    } catch (const std::bad_alloc&) {
        open_handles().erase(fd);
        handle_files().erase(fd);
        read_aheads().erase(fd);
        ::close(fd);
        throw;
    }
    if (known && (create || (flags & DOS_TRUNC))) changed(fd, st.st_dev, st.st_ino);
    return static_cast<int16_t>(fd);
}

int32_t dos_read(int16_t h, void* buf, uint32_t n) {
    auto& f = dos_file_faults();
    if (!is_open(h)) return -1;
    f.reads++;
    if (f.read_fail_at > 0 && f.reads == f.read_fail_at) return -1;
    auto* p = static_cast<uint8_t*>(buf);
    if (ReadAhead* r = read_ahead(h)) return read_buffered(h, *r, p, n);
    return read_direct(h, p, n);
}

int32_t dos_write(int16_t h, const void* buf, uint32_t n) {
    auto& f = dos_file_faults();
    if (!is_open(h)) return -1;
    f.writes++;
    if (f.write_fail_at > 0 && f.writes == f.write_fail_at) return -1;
    uint32_t want = n;
    if (f.disk_full_after >= 0) {
        int64_t room = std::max<int64_t>(0, f.disk_full_after - f.written);
        if (room < want) want = static_cast<uint32_t>(room);
    }
    uint32_t done = 0;
    auto* p = static_cast<const uint8_t*>(buf);
    while (done < want) {
        ssize_t r = ::write(h, p + done, std::min<uint32_t>(want - done, 1u << 30));
        if (r < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (r == 0) break;
        done += static_cast<uint32_t>(r);
    }
    f.written += done;
    if (done) {
        auto it = handle_files().find(h);
        if (it != handle_files().end()) changed(h, it->second.first, it->second.second);
    }
    if (done == 0 && n > 0) return -1;
    return static_cast<int32_t>(done);
}

int32_t dos_seek(int16_t h, int32_t offset, int16_t whence) {
    auto& f = dos_file_faults();
    if (!is_open(h)) return -1;
    f.seeks++;
    if (f.seek_fail_at > 0 && f.seeks == f.seek_fail_at) return -1;
    int w = whence == DOS_SEEK_CUR ? SEEK_CUR : whence == DOS_SEEK_END ? SEEK_END : SEEK_SET;
    if (ReadAhead* ra = read_ahead(h)) give_back(h, *ra);
    off_t r = ::lseek(h, offset, w);
    if (r < 0 || r > INT32_MAX) return -1;
    return static_cast<int32_t>(r);
}

int32_t dos_tell(int16_t h) {
    if (!is_open(h)) return -1;
    off_t r = ::lseek(h, 0, SEEK_CUR);
    if (const ReadAhead* ra = read_ahead(h); ra && r >= 0) r -= ra->end - ra->at;
    if (r < 0 || r > INT32_MAX) return -1;
    return static_cast<int32_t>(r);
}

int32_t dos_filelength(int16_t h) {
    if (!is_open(h)) return -1;
    struct stat st;
    if (fstat(h, &st) != 0 || st.st_size > INT32_MAX) return -1;
    return static_cast<int32_t>(st.st_size);
}

int16_t dos_close(int16_t h) {
    auto& f = dos_file_faults();
    if (!is_open(h)) return -1;
    open_handles().erase(h);
    read_aheads().erase(h);
    handle_files().erase(h);
    f.closes++;
    // The descriptor is released even when close reports an error: retrying could close
    // a descriptor that another open has taken since.
    int r = ::close(h);
    if (r != 0 && errno != EINTR) return -1;
    return f.close_fail_at > 0 && f.closes == f.close_fail_at ? int16_t(-1) : int16_t(0);
}

int16_t dos_unlink(const std::string& path) {
    // Deleting is part of giving things back, where nothing may throw: a name the host has no
    // memory to resolve is not deleted (a swap file then goes at exit, with the others).
    try {
        std::string host = dos_host_path(path);
        if (::unlink(host.c_str()) != 0) return -1;
        dos_temp_forget(host);
        return 0;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}
