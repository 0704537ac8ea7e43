// Detection: read_image_info and the decoders' probe on any file. Both end in a status (the
// probe in a kind), never touching more than the header.
#include "fuzz/targets/fuzz_target.hpp"
#include "lib/buffer/status.hpp"
#include "lib/formats/detect.hpp"

ZOLT_FUZZ_TARGET(detect) {
    zf::run_file(data, size, zf::Output::none, [](const std::string& src, const std::string&) {
        ImageInfo info;
        int16_t rc = read_image_info(src, &info);
        zf::check(rc == 1 || rc == ERR_BAD_FORMAT || rc == ERR_READ, "read_image_info gave " + std::to_string(rc));
        int16_t kind = probe_file_type(src);
        zf::check(kind == PROBE_NONE || (kind >= PROBE_TGA && kind <= PROBE_JTIF && kind != 0),
                  "probe gave " + std::to_string(kind));
        return rc;
    });
}
