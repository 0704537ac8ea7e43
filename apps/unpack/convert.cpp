#include "apps/unpack/convert.hpp"

#include "lib/buffer/status.hpp"

// The decoding road is not in place yet: every conversion fails as the decode driver does
// when it cannot go on.
int16_t convert_to_tga(const std::string&, const std::string&, int16_t) { return ERR_BAD_FORMAT; }
int16_t convert_to_bmp(const std::string&, const std::string&, int16_t) { return ERR_BAD_FORMAT; }
int16_t convert_to_tif(const std::string&, const std::string&, int16_t) { return ERR_BAD_FORMAT; }
int16_t convert_to_pcx(const std::string&, const std::string&, int16_t) { return ERR_BAD_FORMAT; }
int16_t convert_to_gif(const std::string&, const std::string&, int16_t) { return ERR_BAD_FORMAT; }
