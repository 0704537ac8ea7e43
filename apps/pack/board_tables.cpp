#include "apps/pack/board_tables.hpp"

#include <cstring>

#include "apps/pack/board_regs.hpp"
#include "apps/pack/enc_layout.hpp"
#include "lib/buffer/util.hpp"
#include "lib/codec/codec_params.hpp"

BoardTableCache board_table_caches[3];

namespace {

// The board's DCT leaves each coefficient divided by s[u] s[v] and multiplied by per-frequency
// power-of-two gains m; its quantiser words fold these in: w = C[r][c] / (2 q) with
// C[r][c] = 2048 m[r] m[c] s[r] s[c], s[0] = 1, s[k] = sqrt(2) cos(k pi / 16).
// The emulated board (platform/devices/jpeg_board_coder.cpp) holds the same constants. They
// stay written twice on purpose: this is the driver's knowledge of the board and that is the
// board itself, the two sides of the bus, and neither reaches into the other (a driver that
// borrowed the board's tables would agree with the model even where it is wrong for a real
// board).
constexpr double POST_S[8] = {1.0, 1.3870398453221475,  1.3065629648763766,  1.1758756024193588,
                              1.0, 0.78569495838710218, 0.54119610014619698, 0.27589937928294301};
constexpr double GAIN_M[8] = {1, 4, 2, 4, 1, 4, 2, 4};

double quant_constant(int r, int c) { return 2048.0 * GAIN_M[r] * GAIN_M[c] * POST_S[r] * POST_S[c]; }

// Zero bits above the highest set bit of an 8-bit value (8 for 0).
int top_zero_bits8(uint8_t v) {
    int z = 0;
    for (int bit = 7; bit >= 0 && !(v & (1 << bit)); --bit) ++z;
    return z;
}

uint16_t source_size(uint16_t kind) {
    static const uint16_t sizes[3] = {QUANT_TABLE_BYTES, DC_TABLE_BYTES, AC_TABLE_BYTES};
    return sizes[kind];
}

const uint8_t* setup_table(uint16_t kind, int component) {
    const CodecSetup& s = jpeg_board.setup;
    if (kind == 0) return s.quant_tables[component];
    if (kind == 1) return s.dc_tables[component];
    return s.ac_tables[component];
}

int16_t build_form(uint16_t direction, uint16_t kind, const uint8_t* table, uint16_t** out, uint16_t* words) {
    return kind == 0 ? board_quant_table(direction, table, out, words) : board_huff_table(direction, table, out, words);
}

// Code length of each symbol in table order and the canonical codes (the standard's Annex C).
struct HuffCodes {
    uint16_t symbols = 0;
    uint8_t size[256] = {};
    uint16_t code[256] = {};
    const uint8_t* values = nullptr;
};

bool huff_codes(const uint8_t* table, HuffCodes& h) {
    uint32_t total = 0;
    for (int k = 0; k < 16; ++k) total += table[k];
    if (total == 0 || total > 256) return false;
    h.symbols = static_cast<uint16_t>(total);
    h.values = table + 16;
    int n = 0;
    for (int k = 0; k < 16; ++k)
        for (int i = 0; i < table[k]; ++i) h.size[n++] = static_cast<uint8_t>(k + 1);
    uint32_t code = 0;
    int size = h.size[0];
    for (int k = 0; k < n;) {
        while (k < n && h.size[k] == size) h.code[k++] = static_cast<uint16_t>(code++ & 0xFFFF);
        code <<= 1;
        ++size;
    }
    return true;
}

uint32_t reverse_bits(uint32_t v, int n) {
    uint32_t r = 0;
    for (int i = 0; i < n; ++i) r |= ((v >> i) & 1u) << (n - 1 - i);
    return r;
}

// Direction 1: two 9-bit words per symbol value from an 18-bit entry holding the length class
// and the code with its bits reversed (the first bit sent becomes bit 0).
int16_t huff_list_compress(const uint8_t* table, uint16_t* list, uint16_t* length) {
    HuffCodes h;
    if (!huff_codes(table, h)) return -1;
    uint8_t len_of[256] = {};
    uint16_t code_of[256] = {};
    int largest = 0;
    for (int k = 0; k < h.symbols; ++k) {
        uint8_t v = h.values[k];
        len_of[v] = h.size[k];
        code_of[v] = h.code[k];
        if (v > largest) largest = v;
    }
    int symbols = largest + 1;
    // One threshold for both rules: a list of more than 20 symbols is filled with absent
    // symbols up to 256 and is 512 words long.
    if (symbols > 20) symbols = 256;
    for (int v = 0; v < symbols; ++v) {
        uint32_t e = 0;
        int l = len_of[v];
        if (l) {
            uint32_t r = reverse_bits(code_of[v] & ((1u << l) - 1), l);
            if (l <= 13)
                e = uint32_t(l) * 0x2000 + r;
            else if (l == 14)
                e = r + 0x38000;
            else if (l == 15)
                e = r + 0x30000;
            else
                e = r + 0x20000;
        }
        list[2 * v] = static_cast<uint16_t>(e & 0x1FF);
        list[2 * v + 1] = static_cast<uint16_t>((e >> 9) & 0x1FF);
    }
    list[2 * symbols] = BOARD_LIST_END;
    *length = static_cast<uint16_t>((2 * symbols + 1) * 2);
    return 0;
}

// Direction 2: a decoding tree of nodes of four entries, descending two code bits at a time.
// A child entry holds the node number, a leaf the symbol value + 100h; node numbers stay below
// 100h so that the two cannot be confused, and a code that runs into a leaf is refused.
int16_t huff_list_decompress(const uint8_t* table, uint16_t* list, uint16_t* length) {
    constexpr int MAX_NODES = 256;
    HuffCodes h;
    if (!huff_codes(table, h)) return -1;
    std::memset(list, 0, MAX_NODES * 4 * sizeof(uint16_t));
    int nodes = 1;
    for (int k = 0; k < h.symbols; ++k) {
        int rem = h.size[k];
        uint32_t bits = uint32_t(h.code[k]) << (16 - rem);  // left-aligned in 16 bits
        int shift = 16;
        int node = 0;
        while (rem > 2) {
            shift -= 2;
            rem -= 2;
            uint16_t& e = list[node * 4 + ((bits >> shift) & 3)];
            if (e >= 0x100) return -1;
            if (e == 0) {
                if (nodes >= MAX_NODES) return -1;
                e = static_cast<uint16_t>(nodes++);
            }
            node = e;
        }
        uint16_t leaf = static_cast<uint16_t>(h.values[k] + 0x100);
        if (rem == 2) {
            uint16_t& e = list[node * 4 + ((bits >> (shift - 2)) & 3)];
            if (e) return -1;
            e = leaf;
        } else {
            int pair = static_cast<int>((bits >> (shift - 1)) & 1) * 2;
            if (list[node * 4 + pair] || list[node * 4 + pair + 1]) return -1;
            list[node * 4 + pair] = leaf;
            list[node * 4 + pair + 1] = leaf;
        }
    }
    list[nodes * 4] = BOARD_LIST_END;
    *length = static_cast<uint16_t>((nodes * 4 + 1) * 2);
    return 0;
}

void release_entry(BoardTableCache& c, int j) {
    far_free(c.sources[j]);
    c.sources[j] = nullptr;
    for (int d = 0; d < 2; ++d) {
        far_free(c.forms[j][d]);
        c.forms[j][d] = nullptr;
        c.form_words[j][d] = 0;
    }
}

}  // namespace

int16_t board_quant_table(uint16_t direction, const uint8_t* table, uint16_t** out, uint16_t* words_out) {
    if (direction != BOARD_COMPRESS && direction != BOARD_DECOMPRESS) return 0;
    uint8_t q[64];
    for (int i = 0; i < 64; ++i) q[ZIGZAG_ORDER[i]] = table[i];
    auto* form = static_cast<uint16_t*>(far_alloc(64 * sizeof(uint16_t)));
    if (!form) return -1;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            uint8_t qn = q[8 * r + c];
            uint16_t word;
            if (direction == BOARD_COMPRESS) {
                double v = qn ? quant_constant(r, c) / (2.0 * qn) + 0.5 : 32768.0;
                word = v >= 32768.0 ? 0x7FFF : static_cast<uint16_t>(v);
            } else {
                int z = top_zero_bits8(qn);
                double v = double(1 << (z & 7)) * qn * 64.0 * POST_S[r] * POST_S[c] + 0.5;
                uint32_t iv = v >= 32767.0 ? 0x7FFF : static_cast<uint32_t>(v);
                word = static_cast<uint16_t>(((7 - z) & 7) * 0x2000 + iv / 4);
            }
            form[8 * c + r] = word;  // stored transposed
        }
    *out = form;
    if (words_out) *words_out = 64;
    return 0;
}

int16_t board_huff_list(uint16_t direction, const uint8_t* table, uint16_t* list, uint16_t* length) {
    *length = 0;
    if (direction == BOARD_COMPRESS) return huff_list_compress(table, list, length);
    if (direction == BOARD_DECOMPRESS) return huff_list_decompress(table, list, length);
    return 0;
}

int16_t board_huff_table(uint16_t direction, const uint8_t* table, uint16_t** out, uint16_t* words_out) {
    if (direction != BOARD_COMPRESS && direction != BOARD_DECOMPRESS) return 0;
    uint16_t local[BOARD_LIST_BUFFER / 2];
    uint16_t length = 0;
    int16_t st = board_huff_list(direction, table, local, &length);
    if (st) return st;
    auto* form = static_cast<uint16_t*>(far_alloc(length));
    if (!form) return -1;
    std::memcpy(form, local, length);
    *out = form;
    if (words_out) *words_out = static_cast<uint16_t>(length / 2);
    return 0;
}

int16_t board_table_cache(uint16_t direction, uint16_t kind) {
    if (kind > 2) return ERR_TABLE_KIND;
    BoardTableCache& c = board_table_caches[kind];
    c.table_size = source_size(kind);
    const int n = enc_layout.components > 4 ? 4 : enc_layout.components;
    const int cached = c.count > 4 ? 4 : c.count;
    // The new tables first, then the cached ones: each maps to the first table equal to it.
    const uint8_t* list[8] = {};
    for (int i = 0; i < n; ++i) list[i] = setup_table(kind, i);
    for (int j = 0; j < cached; ++j) list[n + j] = c.sources[j];
    uint16_t map[8] = {};
    uint16_t total = static_cast<uint16_t>(n + cached);
    int16_t st = jpeg_tables_dedupe(&total, kind, list, map);
    if (st) return st;
    // Cached entries that no new table equals are released.
    bool taken[4] = {};
    for (int j = 0; j < cached; ++j)
        if (map[n + j] >= n) release_entry(c, j);
    const int d = direction == BOARD_DECOMPRESS ? 1 : 0;
    BoardTableCache fresh;
    fresh.table_size = c.table_size;
    uint16_t entry_of[8] = {};
    auto keep_untaken = [&]() {
        // On a failure the cache keeps every block it still owns, for the clean-up to free.
        for (int j = 0; j < cached; ++j)
            if (!taken[j] && c.sources[j] && fresh.count < 4) {
                fresh.sources[fresh.count] = c.sources[j];
                for (int k = 0; k < 2; ++k) {
                    fresh.forms[fresh.count][k] = c.forms[j][k];
                    fresh.form_words[fresh.count][k] = c.form_words[j][k];
                }
                fresh.count++;
            }
        c = fresh;
    };
    for (int i = 0; i < n; ++i) {
        if (map[i] != i) continue;
        int s = fresh.count;
        int from = -1;
        for (int j = 0; j < cached; ++j)
            if (map[n + j] == i && !taken[j]) from = j;
        if (from >= 0) {
            taken[from] = true;
            fresh.sources[s] = c.sources[from];
            for (int k = 0; k < 2; ++k) {
                fresh.forms[s][k] = c.forms[from][k];
                fresh.form_words[s][k] = c.form_words[from][k];
            }
            fresh.count++;
            if (!fresh.forms[s][d]) {
                st = build_form(direction, kind, fresh.sources[s], &fresh.forms[s][d], &fresh.form_words[s][d]);
                if (st) {
                    keep_untaken();
                    return st;
                }
            }
        } else {
            uint16_t len = 0;
            // the table passed this check when it was taken; only its length is wanted here
            (void)jpeg_check_table(kind, list[i], &len);
            if (len > c.table_size) len = c.table_size;
            auto* copy = static_cast<uint8_t*>(far_alloc(c.table_size));
            if (!copy) {
                keep_untaken();
                return ERR_NO_MEMORY;
            }
            // Only the table's own bytes are read; the rest of the copy is zero.
            std::memset(copy, 0, c.table_size);
            std::memcpy(copy, list[i], len);
            uint16_t* form = nullptr;
            uint16_t words = 0;
            st = build_form(direction, kind, copy, &form, &words);
            if (st) {
                far_free(copy);
                keep_untaken();
                return st;
            }
            fresh.sources[s] = copy;
            fresh.forms[s][d] = form;
            fresh.form_words[s][d] = words;
            fresh.count++;
        }
        entry_of[i] = static_cast<uint16_t>(s);
    }
    for (int i = 0; i < n; ++i) fresh.component_slot[i] = entry_of[map[i] < n ? map[i] : i];
    c = fresh;
    return 0;
}

int16_t jpeg_free_table_cache() {
    for (auto& c : board_table_caches) {
        for (int j = 0; j < 4; ++j) release_entry(c, j);
        c.count = 0;
        for (auto& s : c.component_slot) s = 0;
    }
    return 0;
}
