/*
 * Storage for the shared buffer and file handles, all starting empty.
 */
#include "lib/codec/codec_shared.hpp"

uint8_t* codec_buffer = nullptr;
uint16_t codec_buffer_size = 0;
int16_t src_handle = 0;
int16_t dst_handle = 0;
