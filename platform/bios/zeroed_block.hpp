// Host memory behind an expanded or extended memory block. It comes zeroed and unwritten from
// the system, whose fresh pages cost nothing until the program writes them: a picture buffer
// is written once, by its reader, instead of first with zeros. Blocks of megabytes are
// mapped on large pages where the system offers them, so that the first write of a picture
// takes a few page faults instead of one per 4 KB.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

struct FreeZeroedBlock {
    size_t mapped = 0;  // bytes of an own mapping, 0 for a calloc block
    size_t offset = 0;  // where the block starts in its mapping
    void operator()(uint8_t* p) const;
};
using ZeroedBlock = std::unique_ptr<uint8_t[], FreeZeroedBlock>;

// Null when the memory cannot be had.
ZeroedBlock zeroed_block(size_t bytes);
