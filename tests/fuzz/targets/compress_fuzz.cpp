// The compressor from every source kind to every output kind. The input's first byte picks the
// source's job (TGA, TIFF, PCX, GIF, BMP: the rest of the input must be a file of that kind, or
// the job refuses it), the output (own format, JFIF, JPEG-in-TIFF) and whether an own-format
// file carries its palette; the second byte the quality (a preset for 0..8, else the number).
// The rest is the source file.
//
// What a run reports as done is checked from outside: an own-format or JPEG-in-TIFF file must
// decode again through the decompressor; a JFIF file must decode through libjpeg without a
// warning, to the source's size, and its pixels must come as close to the source's (as the
// compressor's conversion load reads them, the right way up) as libjpeg's own encoder comes
// with the same quantisation tables and sampling factors: the mean absolute difference at most
// one and a half times libjpeg's, plus 6 levels (the seeds come within a tenth of libjpeg's).
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// After <cstdio>: the header uses FILE and size_t without including them.
#include <jpeglib.h>

#include "apps/pack/compress_jobs.hpp"
#include "apps/unpack/convert.hpp"
#include "fuzz/targets/fuzz_target.hpp"
#include "lib/buffer/rowsrc.hpp"
#include "lib/buffer/status.hpp"
#include "lib/buffer/vbuf.hpp"
#include "lib/codec/jfif_parse.hpp"
#include "lib/formats/convert_load.hpp"
#include "lib/formats/detect.hpp"

namespace {

using Job = int16_t (*)(const std::string&, const std::string&, int16_t, int16_t, int16_t);
using Load = int16_t (*)(const std::string&, int16_t*, int16_t*, uint16_t, int16_t, uint8_t*);

struct Source {
    Job job;
    Load load;
};
const Source kSources[] = {{compress_tga, tga_load_for_convert},
                           {compress_tif, tif_load_for_convert},
                           {compress_pcx, pcx_load_for_convert},
                           {compress_gif, gif_load_for_convert},
                           {compress_bmp, bmp_load_for_convert}};
const int16_t kOutputs[] = {CF_ZOLT, CF_JFIF, CF_JTIF};

// A JPEG stream as libjpeg decodes it (integer IDCT), with what a second encode needs.
struct Decoded {
    int width = 0, height = 0, components = 0;
    std::vector<uint8_t> pixels;  // top row of the stream first, RGB or grey
    std::string comment;
    unsigned int quant[NUM_QUANT_TBLS][DCTSIZE2] = {};
    bool has_quant[NUM_QUANT_TBLS] = {};
    int table[4] = {}, h_samp[4] = {}, v_samp[4] = {};
    std::string error;
};

struct ErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool warned;
};

void on_error(j_common_ptr c) {
    auto* e = reinterpret_cast<ErrorManager*>(c->err);
    c->err->format_message(c, e->message);
    std::longjmp(e->jump, 1);
}

void on_message(j_common_ptr c, int level) {
    auto* e = reinterpret_cast<ErrorManager*>(c->err);
    if (level < 0 && !e->warned) {  // a warning: corrupt data, a premature end, ...
        c->err->format_message(c, e->message);
        e->warned = true;
    }
}

// False, with out.error set, when libjpeg refuses the stream or warns about it.
bool libjpeg_decode(const uint8_t* data, size_t size, Decoded& out) {
    jpeg_decompress_struct d;
    ErrorManager e;
    d.err = jpeg_std_error(&e.pub);
    e.pub.error_exit = on_error;
    e.pub.emit_message = on_message;
    e.warned = false;
    e.message[0] = '\0';
    if (setjmp(e.jump)) {
        jpeg_destroy_decompress(&d);
        out.error = e.message;
        return false;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, data, static_cast<unsigned long>(size));
    jpeg_save_markers(&d, JPEG_COM, 0xFFFF);
    jpeg_read_header(&d, TRUE);
    for (int i = 0; i < NUM_QUANT_TBLS; ++i) {
        out.has_quant[i] = d.quant_tbl_ptrs[i] != nullptr;
        if (out.has_quant[i])
            for (int k = 0; k < DCTSIZE2; ++k) out.quant[i][k] = d.quant_tbl_ptrs[i]->quantval[k];
    }
    for (int c = 0; c < d.num_components && c < 4; ++c) {
        out.table[c] = d.comp_info[c].quant_tbl_no;
        out.h_samp[c] = d.comp_info[c].h_samp_factor;
        out.v_samp[c] = d.comp_info[c].v_samp_factor;
    }
    for (jpeg_saved_marker_ptr m = d.marker_list; m; m = m->next)
        if (m->marker == JPEG_COM) out.comment.assign(reinterpret_cast<const char*>(m->data), m->data_length);
    d.out_color_space = d.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    d.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&d);
    out.width = int(d.output_width);
    out.height = int(d.output_height);
    out.components = d.output_components;
    out.pixels.assign(size_t(out.width) * out.height * out.components, 0);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = out.pixels.data() + size_t(d.output_scanline) * out.width * out.components;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    if (e.warned) {
        out.error = std::string("warning: ") + e.message;
        return false;
    }
    return true;
}

// libjpeg's encode of the pixels with the tables and sampling factors of `like`; empty when it
// refuses them.
std::vector<uint8_t> libjpeg_encode(const std::vector<uint8_t>& pixels, const Decoded& like) {
    jpeg_compress_struct c;
    ErrorManager e;
    c.err = jpeg_std_error(&e.pub);
    e.pub.error_exit = on_error;
    e.warned = false;
    unsigned char* buf = nullptr;
    unsigned long len = 0;
    if (setjmp(e.jump)) {
        jpeg_destroy_compress(&c);
        std::free(buf);
        return {};
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &buf, &len);
    c.image_width = JDIMENSION(like.width);
    c.image_height = JDIMENSION(like.height);
    c.input_components = like.components;
    c.in_color_space = like.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    c.dct_method = JDCT_ISLOW;
    for (int i = 0; i < NUM_QUANT_TBLS; ++i)
        if (like.has_quant[i]) jpeg_add_quant_table(&c, i, like.quant[i], 100, FALSE);
    for (int k = 0; k < like.components && k < 4; ++k) {
        c.comp_info[k].quant_tbl_no = like.table[k];
        c.comp_info[k].h_samp_factor = like.h_samp[k];
        c.comp_info[k].v_samp_factor = like.v_samp[k];
    }
    jpeg_start_compress(&c, TRUE);
    const size_t stride = size_t(like.width) * like.components;
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(pixels.data()) + size_t(c.next_scanline) * stride;
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> out(buf, buf + len);
    std::free(buf);
    return out;
}

double mean_abs_diff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    uint64_t sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += uint64_t(a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]);
    return a.empty() ? 0.0 : double(sum) / double(a.size());
}

// The source as the conversion load reads it, top row first, in the stream's components (grey
// as the luminance); empty when the load refuses it (a TGA of more than 8 bits is read by the
// compressor straight from the file, and the load may take less of it).
std::vector<uint8_t> source_pixels(Load load, const std::string& src, int width, int height, int components) {
    int16_t w = 0, h = 0;
    uint8_t grey = 0;
    if (load(src, &w, &h, VBUF_ALLOC_NO_CONV, 0, &grey) != 1) return {};
    std::vector<uint8_t> out;
    if (w == width && h == height) {
        std::vector<uint8_t> bgr(size_t(w) * 3);
        out.reserve(size_t(w) * h * components);
        for (int y = 0; y < h; ++y) {
            std::fill(bgr.begin(), bgr.end(), 0);
            (void)rowsrc_read(bgr.data(), 1);
            for (int x = 0; x < w; ++x) {
                const uint8_t b = bgr[3 * x], g = bgr[3 * x + 1], r = bgr[3 * x + 2];
                if (components == 1) {
                    out.push_back(uint8_t((299 * r + 587 * g + 114 * b + 500) / 1000));
                } else {
                    out.push_back(r);
                    out.push_back(g);
                    out.push_back(b);
                }
            }
        }
    }
    rowsrc_close();
    return out;
}

void check_jfif(const std::string& dst, const std::string& src, Load load) {
    zf::Bytes file = [&] {
        zf::Bytes b;
        if (FILE* f = std::fopen(dst.c_str(), "rb")) {
            uint8_t buf[65536];
            for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) b.insert(b.end(), buf, buf + n);
            std::fclose(f);
        }
        return b;
    }();
    Decoded ours;
    zf::check(libjpeg_decode(file.data(), file.size(), ours), "libjpeg refuses the JFIF file: " + ours.error);
    if (!ours.error.empty()) return;
    const bool bottom_up = ours.comment.compare(0, JFIF_SIGNATURE_LENGTH, JFIF_SIGNATURE_BOTTOM_UP) == 0;
    zf::check(bottom_up || ours.comment.compare(0, JFIF_SIGNATURE_LENGTH, JFIF_SIGNATURE_TOP_DOWN) == 0,
              "a JFIF file without the signature comment");
    // The comparison costs two more codings of the picture: it is made up to the write limit.
    if (int64_t(ours.width) * ours.height * 3 > zf::kWriteLimit) return;
    std::vector<uint8_t> ref = source_pixels(load, src, ours.width, ours.height, ours.components);
    if (ref.empty()) return;
    if (bottom_up) {
        const size_t stride = size_t(ours.width) * ours.components;
        for (int y = 0; y < ours.height / 2; ++y)
            std::swap_ranges(ours.pixels.begin() + long(y * stride), ours.pixels.begin() + long((y + 1) * stride),
                             ours.pixels.begin() + long((ours.height - 1 - y) * stride));
    }
    std::vector<uint8_t> again = libjpeg_encode(ref, ours);
    Decoded theirs;
    if (again.empty() || !libjpeg_decode(again.data(), again.size(), theirs) || theirs.pixels.size() != ref.size())
        return;
    const double mine = mean_abs_diff(ours.pixels, ref), base = mean_abs_diff(theirs.pixels, ref);
    zf::check(mine <= 1.5 * base + 6, "JFIF pixels " + std::to_string(mine) +
                                          " from the source on average, libjpeg's " + std::to_string(base) + " (" +
                                          std::to_string(ours.width) + " x " + std::to_string(ours.height) + ", " +
                                          std::to_string(ours.components) + " components)");
}

}  // namespace

ZOLT_FUZZ_TARGET(compress) {
    if (size < 2) return;
    const Source& s = kSources[data[0] % 5];
    const int16_t format = kOutputs[data[0] / 5 % 3];
    const int16_t save_palette = data[0] / 15 % 2;
    const int16_t quality = data[1] < 9 ? int16_t(-1 - data[1]) : int16_t(data[1]);
    zf::run_file(data + 2, size - 2, zf::Output::none, [&](const std::string& src, const std::string& dst) {
        // As in the viewer's targets, a file that declares a picture of more than the write
        // limit's worth of 24-bit pixels is not compressed.
        ImageInfo found;
        if (read_image_info(src, &found) == 1 && uint64_t(found.width) * found.height * 3 > uint64_t(zf::kWriteLimit))
            return int16_t(1);
        int16_t rc = s.job(src, dst, format, quality, save_palette);
        if (rc == 0) return int16_t(ERR_READ);  // a conversion load failed: a failure without a code
        if (rc != 1) return rc;
        if (format == CF_JFIF) {
            check_jfif(dst, src, s.load);
        } else {
            std::string back = dst + ".TGA";
            int16_t d = convert_to_tga(dst, back, OUT_TGA24);
            zf::check(d == 1 || d == ERR_WRITE, "the compressed file decodes with " + std::to_string(d));
            std::remove(back.c_str());
        }
        return rc;
    });
}
