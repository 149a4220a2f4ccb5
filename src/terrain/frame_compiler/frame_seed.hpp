// The per-frame seed of an animation: two SplitMix64 steps over the base
// seed and the frame index, so neighbouring frames and neighbouring base
// seeds give unrelated seeds. Offline accumulation seeds each frame with it
// and compiled frames record it.
#pragma once

#include <cstdint>

namespace qv::terrain::frame_compiler {

// All arithmetic wraps modulo 2^64.
std::uint64_t frame_seed(std::uint64_t base_seed, std::uint64_t frame_index) noexcept;

}  // namespace qv::terrain::frame_compiler
