#include "terrain/frame_compiler/frame_seed.hpp"

namespace qv::terrain::frame_compiler {

namespace {

constexpr std::uint64_t kGoldenGamma = 0x9E3779B97F4A7C15ull;

std::uint64_t splitmix64_mix(std::uint64_t z) noexcept {
    z ^= z >> 30;
    z *= 0xBF58476D1CE4E5B9ull;
    z ^= z >> 27;
    z *= 0x94D049BB133111EBull;
    z ^= z >> 31;
    return z;
}

}  // namespace

std::uint64_t frame_seed(std::uint64_t base_seed, std::uint64_t frame_index) noexcept {
    const std::uint64_t a = splitmix64_mix(base_seed + kGoldenGamma);
    return splitmix64_mix(a + frame_index * kGoldenGamma);
}

}  // namespace qv::terrain::frame_compiler
