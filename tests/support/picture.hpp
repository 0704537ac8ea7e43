// The tests' pictures: one picture record, PNM files (P4, P5, P6) read and written, TGA files
// read, and the two measures the tests compare pictures by (PSNR and largest difference).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zt {

using Bytes = std::vector<uint8_t>;

// An 8-bit picture: RGB (3 channels) or grey (1), rows top first.
struct Picture {
    int width = 0, height = 0, channels = 3;
    Bytes pixels;
    uint8_t* at(int x, int y) { return &pixels[(size_t(y) * width + x) * channels]; }
    const uint8_t* at(int x, int y) const { return &pixels[(size_t(y) * width + x) * channels]; }
};

// A PNM file of the picture: P5 for grey, P6 for colour, maxval 255.
Bytes to_pnm(const Picture& p);
// A P4, P5 or P6 file as a picture; width 0 when unreadable. A bit map (P4) becomes grey with
// 1 as black (0) and 0 as white (255). Samples keep the file's scale when its maxval is below
// 256 (told in *maxval; 1 for a bit map); two-byte samples are brought to 0-255 (maxval 255).
Picture from_pnm(const Bytes& bytes, int* maxval = nullptr);
Picture read_pnm_file(const std::string& path, int* maxval = nullptr);
bool write_pnm_file(const std::string& path, const Picture& p);

// A grey picture as RGB (a colour picture as it is).
Picture as_rgb(const Picture& p);
// The picture upside down.
Picture flipped(const Picture& p);

// Peak signal-to-noise ratio of two pictures of one size, in dB: 99 when they are equal, 0
// when their sizes differ or they are empty.
double psnr(const Picture& a, const Picture& b);
// Largest difference of one sample between two pictures of one size and kind, after dropping
// `shift` low bits of each; 1000 when they differ in size or kind.
int max_diff(const Picture& a, const Picture& b, int shift = 0);

// A TGA file's 18-byte header and the pixel bytes after its identification and colour map, as
// stored (rows in the file's order, run-length packets not undone).
struct Tga {
    int id_length = 0, map_type = 0, image_type = 0;
    int map_first = 0, map_length = 0, map_bits = 0;
    int width = 0, height = 0, bits = 0, descriptor = 0;
    Bytes map;     // the colour map's bytes
    Bytes pixels;  // everything after the colour map
    int bytes() const { return bits / 8; }
    bool top_first() const { return (descriptor & 0x20) != 0; }
    const uint8_t* row(int r) const { return &pixels[size_t(r) * width * bytes()]; }
};
// The header and bytes of a TGA file; width 0 when it is shorter than its header.
Tga read_tga(const Bytes& file);
Tga read_tga_file(const std::string& path);

}  // namespace zt
