/*
 * Produces the fuzz inputs: mutate copies a seed and applies one to four random edits (bit flips,
 * boundary bytes, cuts, inserted bytes, repeated runs, extreme multi-byte fields), and fuzz_replay
 * hands each seed unchanged and then per_seed mutations of it to the caller's function. One
 * std::mt19937 seeded with rng_seed serves the whole replay, so the same seeds and seed always
 * give the same inputs, and the mutations of a later seed depend on how many draws the earlier
 * ones took.
 */
#include "fuzz/fuzz_harness.hpp"

#include <random>

namespace zt {

namespace {

Bytes mutate(const Bytes& in, std::mt19937& rng) {
    Bytes b = in;
    // pick(n) draws uniformly from 0 to n - 1; for n = 0 it returns 0 without drawing.
    auto pick = [&](size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng) : 0; };
    int rounds = 1 + static_cast<int>(pick(4));
    for (int r = 0; r < rounds; ++r) {
        // Six cases: 0 to 4 as labelled, and 5 falls to default.
        switch (pick(6)) {
            case 0:  // flip a bit
                if (!b.empty()) b[pick(b.size())] ^= static_cast<uint8_t>(1u << pick(8));
                break;
            case 1: {  // store a boundary value, often in a header
                static const uint8_t vals[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF, 0x10, 0x40};
                // Half the time the index is limited to the first 64 bytes: for a 1000-byte input
                // it lies in 0 to 63, otherwise in 0 to 999.
                if (!b.empty()) b[pick(std::min<size_t>(b.size(), pick(2) ? 64 : b.size()))] = vals[pick(8)];
                break;
            }
            case 2:  // cut the end off
                // The new length is 0 to size - 1, so the input always gets shorter and may become
                // empty.
                if (!b.empty()) b.resize(pick(b.size()));
                break;
            case 3: {  // insert random bytes
                // at may equal the size, so bytes can be appended; 1 to 16 bytes are inserted.
                size_t at = pick(b.size() + 1), n = 1 + pick(16);
                Bytes ins(n);
                for (auto& x : ins) x = static_cast<uint8_t>(rng());
                b.insert(b.begin() + static_cast<long>(at), ins.begin(), ins.end());
                break;
            }
            case 4: {  // repeat a run
                if (b.size() < 2) break;
                // n is at most size - at, so the copied run stays inside the input: at = size - 1
                // gives n = 1.
                size_t at = pick(b.size()), n = 1 + pick(std::min<size_t>(64, b.size() - at));
                Bytes run(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
                // The position is drawn from the size before insertion, so the run never goes
                // after the last byte.
                b.insert(b.begin() + static_cast<long>(pick(b.size())), run.begin(), run.end());
                break;
            }
            default: {  // a 16- or 32-bit field set to an extreme
                if (b.size() < 4) break;
                // at is at most size - 4, so four bytes from at stay inside the input.
                size_t at = pick(std::min<size_t>(b.size() - 3, 256));
                uint32_t v = pick(2) ? 0xFFFFFFFFu : (pick(2) ? 0x7FFFu : 0x8000u);
                // Bytes go in low first: 0x8000 is stored as 00 80.
                for (int i = 0; i < (pick(2) ? 2 : 4); ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
                break;
            }
        }
    }
    return b;
}

}  // namespace

// Calls fn seeds.size() * (per_seed + 1) times.
void fuzz_replay(const std::vector<Bytes>& seeds, int per_seed, uint32_t rng_seed,
                 const std::function<void(const Bytes&)>& fn) {
    std::mt19937 rng(rng_seed);
    for (const auto& s : seeds) {
        fn(s);
        // Each mutation starts from the seed itself, so edits never pile up beyond one call's
        // rounds.
        for (int i = 0; i < per_seed; ++i) fn(mutate(s, rng));
    }
}

}  // namespace zt
