// Replay of hostile inputs: every parser is fed seeds and a fixed, seeded set of mutations of
// them (bit flips, byte stores of boundary values, cuts, inserted and repeated runs), so CI
// replays the same corpus every run. Under the sanitizers a crash, a leak or undefined
// behaviour fails the test; a hang is caught by the test time-out.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace zt {

using Bytes = std::vector<uint8_t>;

// Calls fn with each seed and with `per_seed` mutations of each.
void fuzz_replay(const std::vector<Bytes>& seeds, int per_seed, uint32_t rng_seed,
                 const std::function<void(const Bytes&)>& fn);

}  // namespace zt
