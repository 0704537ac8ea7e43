// Host memory behind an expanded or extended memory block. It comes zeroed from calloc,
// whose fresh pages cost nothing until the program writes them: a picture buffer is written
// once, by its reader, instead of first with zeros.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>

struct FreeZeroedBlock {
    void operator()(uint8_t* p) const { std::free(p); }
};
using ZeroedBlock = std::unique_ptr<uint8_t[], FreeZeroedBlock>;

inline ZeroedBlock zeroed_block(size_t bytes) {
    return ZeroedBlock(static_cast<uint8_t*>(std::calloc(bytes ? bytes : 1, 1)));
}
