/*
 * Answers every compressed TARGA view with the bad-format status and ignores its arguments.
 */
#include "lib/display/targa_view.hpp"

#include "lib/buffer/status.hpp"

int16_t view_compressed_targa(const std::string&, int16_t, int16_t) { return ERR_BAD_FORMAT; }
