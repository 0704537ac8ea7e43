/*
 * Holds the single shared decoder options, decoder state and viewer screen position.
 */
#include "lib/codec/decode_state.hpp"

DecodeOptions decode_options;
DecoderState decode_state;
int16_t decode_x = 0, decode_y = 0;
