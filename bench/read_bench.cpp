// The readers' benchmark driver: a format's conversion load, then every row read out through
// rowsrc_read in bands of 16, as the compressor takes them. Prints the size and a checksum.
// Usage: read_bench tga|tif|gif|pcx|bmp FILE
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/buffer/rowsrc.hpp"
#include "lib/formats/convert_load.hpp"
#include "platform/machine.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: read_bench tga|tif|gif|pcx|bmp FILE\n");
        return 2;
    }
    emu_video_default("none");
    emu_machine_init();
    std::string kind = argv[1];
    using Load = int16_t (*)(const std::string&, int16_t*, int16_t*, uint16_t, int16_t, uint8_t*);
    Load load = kind == "tga"   ? tga_load_for_convert
                : kind == "tif" ? tif_load_for_convert
                : kind == "gif" ? gif_load_for_convert
                : kind == "pcx" ? pcx_load_for_convert
                : kind == "bmp" ? bmp_load_for_convert
                                : nullptr;
    if (!load) return 2;
    int16_t w = 0, h = 0;
    uint8_t grey = 0;
    int16_t r = load(argv[2], &w, &h, 1 /* VBUF_ALLOC_NO_CONV */, 2, &grey);
    if (r != 1) {
        std::fprintf(stderr, "load: %d\n", r);
        return 1;
    }
    const uint16_t band = 16;
    std::vector<uint8_t> rows(size_t(3) * w * band);
    uint64_t sum = 0, got = 0;
    for (;;) {
        uint16_t n = rowsrc_read(rows.data(), band);
        if (n == 0) break;
        got += n;
        for (size_t i = 0; i < size_t(3) * w * n; i += 97) sum += rows[i];
    }
    rowsrc_close();
    std::printf("%dx%d rows %llu sum %llu\n", w, h, (unsigned long long)got, (unsigned long long)sum);
    return got == uint64_t(h) ? 0 : 1;
}
