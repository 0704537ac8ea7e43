// The derived tables (quantisation, DC and AC lookups) of the current images, built from the
// tables' contents and kept by content from one image to the next until the clean-up.
#pragma once
#include <cstdint>

#include "lib/codec/codec_params.hpp"
#include "lib/codec/jpeg_idct.hpp"

// The derived tables of one kind, kept by table content across images until the clean-up.
struct DerivedTableCache {
    uint16_t count = 0;
    uint16_t source_length = 0;  // 64, 28 or 178
    uint8_t* source_copy[4] = {};
    void* derived[4][2] = {};  // [entry][0] encode, [1] decode
    uint16_t component_entry[4] = {};
};
extern DerivedTableCache derived_caches[3];

// Builds or reuses the derived tables of one kind for the components' current tables.
// 0, a table check's status, or ERR_NO_MEMORY.
[[nodiscard]] int16_t jpeg_build_derived(uint16_t direction, uint16_t kind, const uint8_t* const* tables,
                                         uint16_t components);
// The derived table of a component (direction 2 when decoding).
inline const void* jpeg_derived_table(uint16_t kind, uint16_t component, uint16_t direction) {
    const DerivedTableCache& cache = derived_caches[kind];
    return cache.derived[cache.component_entry[component]][direction == DIR_ENCODE ? 0 : 1];
}
// Releases every cached table of all three kinds.
void jpeg_free_derived();
