#include "lib/codec/enc_write.hpp"

#include "lib/buffer/util.hpp"
#include "lib/codec/codec_params.hpp"
#include "lib/codec/codec_shared.hpp"
#include "lib/codec/quality.hpp"
#include "lib/codec/zolt_format.hpp"

int16_t enc_write_cb(uint8_t** buffer, uint32_t position, uint16_t* count, uint16_t /*final_flag*/) {
    const uint16_t asked = *count;
    *buffer = codec_buffer;
    *count = codec_buffer_size > 80 ? static_cast<uint16_t>(codec_buffer_size - 80) : 0;
    // A move that misses its position would put the bytes elsewhere in the file.
    if (position != CODEC_NO_POSITION &&
        (position > 0x7FFFFFFFu ||
         dos_seek(dst_handle, static_cast<int32_t>(position), DOS_SEEK_SET) != static_cast<int32_t>(position)))
        return ERR_WRITE;
    // Only the codec buffer is ever written; a count beyond it cannot be honoured.
    uint16_t n = asked;
    int16_t status = 0;
    if (n > codec_buffer_size) {
        n = codec_buffer_size;
        status = ERR_WRITE;
    }
    if (n != 0 && codec_buffer) {
        if (encode_options.zolt_output == 1) zolt_scramble(codec_buffer, n);
        if (file_write(dst_handle, codec_buffer, n) != n) status = ERR_WRITE;
    } else if (n != 0) {
        status = ERR_WRITE;
    }
    return status;
}
