/*
 * Writes each fuzz input as a file in a per-process scratch folder, runs a target's job on it, and
 * then checks that the job left the machine, the host and the folder as it found them. If the job
 * reports success, it also checks the written file against its own header. scratch() creates the
 * folder once and removes it at exit, and the emulated machine is built on the first run unless a
 * test program built it earlier. Each format's fault function computes the length that the header
 * implies and compares it with the file. Failed checks go through g_fail, which can be replaced.
 */
#include "fuzz/targets/fuzz_target.hpp"

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/bios/ems_driver.hpp"
#include "platform/bios/xms_driver.hpp"
#include "platform/dos/files.hpp"
#include "platform/dos/memory.hpp"
#include "platform/dos/tempfile.hpp"
#include "support/test_support.hpp"

namespace zf {

namespace {

// The default failure handler, and the one that set_fail_handler restores when it is given null.
void print_and_abort(const std::string& what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what.c_str());
    std::abort();
}
FailHandler g_fail = print_and_abort;
int16_t g_last_status = 0;
// Set by build_machine; run_file builds the machine only while this is false, so a test program
// that builds it first keeps its settings.
bool g_machine_built = false;
Settings g_machine_extra;

// The scratch folder of this process; temporary files of the library are made there too.
const std::string& scratch() {
    // Made once and never destroyed: the removal at exit still needs the name.
    static const std::string& dir = *new std::string([] {
        // TMPDIR if it is set, otherwise /tmp.
        std::string base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
        std::string tmpl = base + "/zolt-fuzz-XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) print_and_abort("no scratch folder under " + base);
        std::string d = buf.data();
        // Pointing TMP here puts the library's temporary files in the same folder, so leftovers
        // show up in run_file's folder check.
        setenv("TMP", d.c_str(), 1);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratch(), ec);
        });
        return d;
    }());
    return dir;
}

// Counts /proc/self/fd entries, including "." and ".." and the directory's own descriptor; only
// differences between two counts are used, so those constant extras cancel. Without /proc the
// count is 0 and the check passes trivially.
int host_descriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

std::vector<std::string> folder_entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

// The size comes from seeking to the end, and the buffer is cut back to what fread actually
// returned; a file that cannot be opened gives an empty result.
Bytes read_all(const std::string& path) {
    Bytes b;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        std::fseek(f, 0, SEEK_END);
        long n = std::ftell(f);
        std::fseek(f, 0, SEEK_SET);
        b.resize(n > 0 ? size_t(n) : 0);
        b.resize(std::fread(b.data(), 1, b.size(), f));
        std::fclose(f);
    }
    return b;
}

// Little-endian readers that do no bounds checking: callers check the file's size before reading a
// field.
uint32_t le16(const Bytes& b, size_t at) { return b[at] | uint32_t(b[at + 1]) << 8; }
uint32_t le32(const Bytes& b, size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

std::string tga_fault(const Bytes& f) {
    if (f.size() < 18) return "TGA shorter than its header";
    // Bytes per palette entry and per pixel, rounded up from bits. Example: a 4 x 2, 24-bit, type
    // 2 file with no ID and no map must be 18 + 0 + 0 + 8 * 3 = 42 bytes.
    uint64_t entry = (f[7] + 7u) / 8u, pixel = (f[16] + 7u) / 8u;
    uint64_t want = 18u + f[0] + (f[1] == 1 ? le16(f, 5) * entry : 0) + uint64_t(le16(f, 12)) * le16(f, 14) * pixel;
    // Only the uncompressed image types 1, 2 and 3 are accepted.
    if (f[2] != 1 && f[2] != 2 && f[2] != 3) return "TGA of image type " + std::to_string(f[2]);
    if (want != f.size())
        return "TGA of " + std::to_string(f.size()) + " bytes, its header says " + std::to_string(want);
    return "";
}

std::string bmp_fault(const Bytes& f) {
    if (f.size() < 26 || f[0] != 'B' || f[1] != 'M') return "BMP without its header";
    uint32_t info = le32(f, 14);
    int64_t w, h, bits;
    // A 12-byte core header has 16-bit fields; a header of 40 bytes or more has signed 32-bit
    // width and height at offsets 18 and 22, and the bit count at 28.
    if (info == 12) {
        w = le16(f, 18), h = le16(f, 20), bits = le16(f, 24);
    } else if (info >= 40 && f.size() >= 30) {
        w = int32_t(le32(f, 18)), h = int32_t(le32(f, 22)), bits = le16(f, 28);
    } else {
        return "BMP info header of " + std::to_string(info) + " bytes";
    }
    // A negative height marks a top-down file; only its magnitude counts toward the size.
    if (h < 0) h = -h;
    // Rows are padded to 4 bytes: a width of 3 at 24 bits gives (72 + 31) / 32 * 4 = 12 bytes per
    // row, plus the pixel offset stored at 10.
    uint64_t want = le32(f, 10) + uint64_t((w * bits + 31) / 32 * 4) * uint64_t(h);
    if (le32(f, 2) != f.size())
        return "BMP of " + std::to_string(f.size()) + " bytes, bfSize says " + std::to_string(le32(f, 2));
    if (want != f.size())
        return "BMP of " + std::to_string(f.size()) + " bytes, its header says " + std::to_string(want);
    return "";
}

std::string tif_fault(const Bytes& f) {
    // Only little-endian ("II") files are accepted.
    if (f.size() < 8 || f[0] != 'I' || f[1] != 'I' || le16(f, 2) != 42) return "TIFF without its header";
    uint64_t ifd = le32(f, 4);
    if (ifd + 2 > f.size()) return "TIFF directory past the end";
    uint32_t n = le16(f, ifd);
    if (ifd + 2 + 12ull * n + 4 > f.size()) return "TIFF directory entries past the end";
    uint64_t width = 0, height = 0, spp = 1, bps = 1, strip = 0;
    for (uint32_t i = 0; i < n; ++i) {
        size_t e = ifd + 2 + 12 * i;
        uint32_t tag = le16(f, e), type = le16(f, e + 2), count = le32(f, e + 4);
        // A SHORT (type 3) value sits in the first two bytes of the value field; other types are
        // read as 32-bit.
        uint32_t v = type == 3 ? le16(f, e + 8) : le32(f, e + 8);
        // When more values exist than fit in four bytes, the field holds an offset; the first
        // value at that offset is used.
        if (tag == 258 && count > (type == 3 ? 2u : 1u)) {  // the values are elsewhere
            if (uint64_t(v) + 2 > f.size()) return "TIFF bits per sample past the end";
            v = le16(f, v);
        }
        if (tag == 256) width = v;
        if (tag == 257) height = v;
        if (tag == 258) bps = v;
        if (tag == 273) strip = v;
        if (tag == 277) spp = v;
        if (tag == 259 && v != 1) return "TIFF written compressed";
    }
    // The header's first strip offset plus the packed rows. Example: width 5 at 1 sample of 1 bit
    // gives (5 + 7) / 8 = 1 byte per row, times height.
    uint64_t want = strip + (width * spp * bps + 7) / 8 * height;
    if (want != f.size())
        return "TIFF of " + std::to_string(f.size()) + " bytes, its header says " + std::to_string(want);
    return "";
}

std::string pcx_fault(const Bytes& f) {
    if (f.size() < 128 || f[0] != 10) return "PCX without its header";
    // Rows come from Ymax - Ymin + 1; the count of decoded bytes needed is rows times planes (byte
    // 65) times bytes per line (bytes 66-67).
    uint64_t rows = uint64_t(le16(f, 10)) - le16(f, 6) + 1, need = rows * f[65] * le16(f, 66);
    if (le16(f, 10) < le16(f, 6)) return "PCX window upside down";
    size_t at = 128;
    uint64_t got = 0;
    while (got < need && at < f.size()) {
        uint8_t b = f[at++];
        // A byte with its top two bits set is a run length in the low six bits, followed by one
        // data byte; any other byte is a single literal.
        if (b >= 0xC0) {
            if (at >= f.size()) break;
            got += b & 0x3F;
            ++at;
        } else {
            ++got;
        }
    }
    if (got != need) return "PCX data ends after " + std::to_string(got) + " of " + std::to_string(need) + " bytes";
    // An 8-bit, single-plane file must end in a 769-byte palette: the 0x0C mark and 768 colour
    // bytes.
    size_t end = f.size() - (f[3] == 8 && f[65] == 1 ? 769 : 0);
    if (at != end) return "PCX data ends at " + std::to_string(at) + ", the file's palette at " + std::to_string(end);
    if (end != f.size() && f[end] != 0x0C) return "PCX palette without its mark";
    return "";
}

std::string gif_fault(const Bytes& f) {
    if (f.size() < 13 || std::memcmp(f.data(), "GIF8", 4) != 0) return "GIF without its header";
    size_t at = 13;
    // The global table holds 3 << (n + 1) bytes: n = 7 gives 768.
    if (f[10] & 0x80) at += 3u << ((f[10] & 7) + 1);
    // Skips length-led sub-blocks up to the zero terminator, then steps past it.
    auto blocks = [&]() {
        while (at < f.size() && f[at] != 0) at += 1 + f[at];
        ++at;
    };
    while (at < f.size()) {
        uint8_t b = f[at++];
        // The trailer byte 0x3B must be the file's last byte.
        if (b == 0x3B) return at == f.size() ? "" : "GIF goes on after its trailer";
        if (b == 0x21) {
            ++at;
            blocks();
        } else if (b == 0x2C) {
            // An image descriptor follows its separator: nine bytes, with the flags in the last
            // one.
            if (at + 9 > f.size()) break;
            uint8_t flags = f[at + 8];
            at += 9;
            if (flags & 0x80) at += 3u << ((flags & 7) + 1);
            ++at;  // code size
            blocks();
        } else {
            return "GIF block " + std::to_string(b);
        }
    }
    return "GIF without its trailer";
}

}  // namespace

void build_machine(const Settings& extra) {
    // Building the machine clears its memory, which costs more than most runs: it is built
    // once, and every run checks that it leaves the machine as it found it.
    Settings all = {{"EMS_KB", "4096"}, {"XMS_KB", "4096"}, {"JPEG", "390"}};
    all.insert(all.end(), extra.begin(), extra.end());
    zt::fresh_machine(all);
    // Kept so that a target can compare its settings through machine_extra().
    g_machine_extra = extra;
    g_machine_built = true;
}

const Settings& machine_extra() { return g_machine_extra; }

std::vector<Target>& targets() {
    static std::vector<Target> t;
    return t;
}

void set_fail_handler(FailHandler h) { g_fail = h ? h : print_and_abort; }
void fail(const std::string& what) { g_fail(what); }
int16_t last_status() { return g_last_status; }

std::string output_fault(Output kind, const Bytes& file) {
    switch (kind) {
        case Output::none: return "";
        case Output::tga: return tga_fault(file);
        case Output::bmp: return bmp_fault(file);
        case Output::tif: return tif_fault(file);
        case Output::pcx: return pcx_fault(file);
        case Output::gif: return gif_fault(file);
    }
    return "";
}

int16_t run_file(const uint8_t* data, size_t size, Output kind,
                 const std::function<int16_t(const std::string& src, const std::string& dst)>& fn) {
    const std::string& dir = scratch();
    // The fixed names are the only ones the leftover check lets through.
    std::string src = dir + "/IN.DAT", dst = dir + "/OUT.DAT";
    Bytes input(data, data + size);
    zt::write_file(src, input);
    // Removes the previous output, so the exists check only sees a file this run wrote.
    std::filesystem::remove(dst);
    if (!g_machine_built) build_machine();
    dos_file_faults_reset();
    // Writes fail as soon as kWriteLimit bytes have been written, which keeps runs short.
    dos_file_faults().disk_full_after = kWriteLimit;
    dos_temp_reset_counter();
    // Baselines taken before the job and compared with the counts after it.
    int handles = dos_open_handle_count(), fds = host_descriptors();
    uint32_t mem = dos_mem_used_bytes();
    int ems = ems_driver_handles_in_use(), xms = xms_driver_handles_in_use();

    int16_t status = fn(src, dst);
    g_last_status = status;

    // Zero and any positive status other than 1 fail the check.
    check(status == 1 || status < 0, "status " + std::to_string(status));
    check(dos_open_handle_count() == handles, "DOS handles left open");
    check(host_descriptors() == fds, "host descriptors left open");
    check(dos_mem_used_bytes() == mem, std::to_string(dos_mem_used_bytes() - mem) + " bytes of memory left");
    check(ems_driver_handles_in_use() == ems, "EMS handle left");
    check(xms_driver_handles_in_use() == xms, "XMS handle left");
    check(read_all(src) == input, "source file changed");
    for (const auto& name : folder_entries(dir))
        if (name != "IN.DAT" && name != "OUT.DAT") check(false, "file left behind: " + name);
    if (status == 1 && kind != Output::none) {
        check(std::filesystem::exists(dst), "no file written");
        std::string why = output_fault(kind, read_all(dst));
        check(why.empty(), why);
    }
    std::error_code ec;
    // Empties the folder, ignoring errors, so the next run starts from nothing.
    for (const auto& name : folder_entries(dir)) std::filesystem::remove(dir + "/" + name, ec);
    return status;
}

}  // namespace zf
