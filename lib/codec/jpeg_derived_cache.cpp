/*
 * Keeps, for each table kind, up to four distinct source tables with their derived forms, matched
 * by content so that a later image with equal tables reuses them. jpeg_build_derived sets this
 * image's tables against the cached copies through jpeg_tables_dedupe. It moves matching cached
 * entries into a new arrangement, builds any derived form still missing for the direction asked,
 * and frees the cached entries that no current table matches. component_entry then maps each
 * component to its slot, which jpeg_derived_table reads.
 */
#include "lib/codec/jpeg_derived_cache.hpp"

#include <cstring>

#include "lib/buffer/util.hpp"
#include "lib/codec/jpeg_block_decode.hpp"
#include "lib/codec/jpeg_huffman.hpp"

DerivedTableCache derived_caches[3];

namespace {

using Builder = int16_t (*)(uint16_t, const uint8_t*, void**);
// Both arrays are indexed by kind, in the same order as derived_caches: quantisation, DC, AC.
const Builder DERIVED_BUILDERS[3] = {jpeg_quant_derived, jpeg_dc_derived, jpeg_ac_derived};
const uint16_t SOURCE_LENGTHS[3] = {QUANT_TABLE_BYTES, DC_TABLE_BYTES, AC_TABLE_BYTES};

// Nulls the references after freeing, so a slot freed twice holds nothing the second time.
void free_entry(uint8_t*& source, void* (&derived)[2]) {
    far_free(source);
    far_free(derived[0]);
    far_free(derived[1]);
    source = nullptr;
    derived[0] = derived[1] = nullptr;
}

}  // namespace

int16_t jpeg_build_derived(uint16_t direction, uint16_t kind, const uint8_t* const* tables, uint16_t components) {
    if (kind > TABLE_AC) return ERR_TABLE_KIND;
    if (components > 4) components = 4;
    DerivedTableCache& cache = derived_caches[kind];
    huff_fast_forget();
    cache.source_length = SOURCE_LENGTHS[kind];
    // Column of cache.derived to use: encode 0, any other direction 1, matching
    // jpeg_derived_table.
    int d = direction == DIR_ENCODE ? 0 : 1;

    // Candidates: the current tables, then the cached copies.
    const uint8_t* candidates[8];
    uint16_t c = components;
    for (uint16_t i = 0; i < c; ++i) candidates[i] = tables[i];
    for (uint16_t j = 0; j < cache.count; ++j) candidates[c + j] = cache.source_copy[j];
    uint16_t total = static_cast<uint16_t>(c + cache.count);
    uint16_t map[8];
    // map is read below as the index of the current table each candidate equals: map[i] == i marks
    // the first table of its content, and cached copy j matches table i when map[c + j] == i.
    int16_t status = jpeg_tables_dedupe(&total, kind, candidates, map, TABLE_CHECK_DECODE);
    if (status != 0) return status;

    // The new arrangement; cached entries that no current table equals are released.
    uint8_t* old_source[4];
    void* old_derived[4][2];
    uint16_t old_count = cache.count;
    // Slots are emptied and refilled from 0; each old entry is either moved back once or freed at
    // the end.
    for (uint16_t j = 0; j < old_count; ++j) {
        old_source[j] = cache.source_copy[j];
        old_derived[j][0] = cache.derived[j][0];
        old_derived[j][1] = cache.derived[j][1];
        cache.source_copy[j] = nullptr;
        cache.derived[j][0] = cache.derived[j][1] = nullptr;
    }
    bool taken[4] = {};
    uint16_t slot_of[4] = {};
    uint16_t filled = 0;
    status = 0;
    for (uint16_t i = 0; i < c && status == 0; ++i) {
        if (map[i] != i) continue;
        uint16_t s = filled;
        int16_t cached = -1;
        // When several untaken copies match, the last one is taken; the others are freed below.
        for (uint16_t j = 0; j < old_count; ++j)
            if (!taken[j] && map[c + j] == i) cached = static_cast<int16_t>(j);
        if (cached >= 0) {
            taken[cached] = true;
            cache.source_copy[s] = old_source[cached];
            cache.derived[s][0] = old_derived[cached][0];
            cache.derived[s][1] = old_derived[cached][1];
            // A cached entry may hold only the other direction's form, so only the missing one is
            // built.
            if (!cache.derived[s][d]) {
                status = DERIVED_BUILDERS[kind](direction, tables[i], &cache.derived[s][d]);
                if (status != 0) {
                    // The entry is already marked taken, so it is freed here and not again below;
                    // earlier slots stay, counted by filled.
                    free_entry(cache.source_copy[s], cache.derived[s]);
                    break;
                }
            }
        } else {
            auto* copy = static_cast<uint8_t*>(far_alloc(cache.source_length));
            if (!copy) {
                status = ERR_NO_MEMORY;
                break;
            }
            // a table shorter than the kind's room is copied with zeros after it
            std::memset(copy, 0, cache.source_length);
            uint16_t len = 0;
            jpeg_check_table_decode(kind, tables[i], &len);
            std::memcpy(copy, tables[i], len);
            cache.source_copy[s] = copy;
            status = DERIVED_BUILDERS[kind](direction, tables[i], &cache.derived[s][d]);
            if (status != 0) {
                free_entry(cache.source_copy[s], cache.derived[s]);
                break;
            }
        }
        slot_of[i] = s;
        ++filled;
    }
    for (uint16_t j = 0; j < old_count; ++j)
        if (!taken[j]) free_entry(old_source[j], old_derived[j]);
    cache.count = filled;
    // On failure component_entry is left as it was, and only the filled slots remain.
    if (status != 0) return status;
    // Example: the second and third of three tables are equal, so map is {0,1,1}, slots 0 and 1
    // are filled, and component_entry becomes {0,1,1}.
    for (uint16_t i = 0; i < c; ++i) cache.component_entry[i] = slot_of[map[i]];
    return 0;
}

void jpeg_free_derived() {
    huff_fast_forget();
    for (DerivedTableCache& cache : derived_caches) {
        // Walks all four slots whatever count says.
        for (uint16_t j = 0; j < 4; ++j) free_entry(cache.source_copy[j], cache.derived[j]);
        cache.count = 0;
    }
}
