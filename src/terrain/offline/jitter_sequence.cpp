#include "terrain/offline/jitter_sequence.hpp"

#include <cmath>

namespace qv::terrain::offline {

JitterSequence JitterSequence::create(std::uint32_t count, std::uint64_t seed) {
    JitterSequence sequence;
    if (count <= 1) {
        sequence.offsets.push_back({0.0f, 0.0f});
        return sequence;
    }
    const double sx = static_cast<double>(seed >> 32) * 0x1p-32;
    const double sy = static_cast<double>(seed & 0xFFFFFFFFu) * 0x1p-32;
    sequence.offsets.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const double fx = static_cast<double>(i) * 0.7548776662466927 + sx;
        const double fy = static_cast<double>(i) * 0.5698402909980532 + sy;
        sequence.offsets.push_back({static_cast<float>(fx - std::trunc(fx)) - 0.5f,
                                    static_cast<float>(fy - std::trunc(fy)) - 0.5f});
    }
    return sequence;
}

Offset JitterSequence::next() {
    const Offset offset = offsets[cursor];
    cursor = (cursor + 1) % offsets.size();
    return offset;
}

std::array<std::uint32_t, 2> luminance_size(std::array<std::uint32_t, 2> internal_size) noexcept {
    return {internal_size[0] / 4 + (internal_size[0] % 4 != 0 ? 1 : 0),
            internal_size[1] / 4 + (internal_size[1] % 4 != 0 ? 1 : 0)};
}

}  // namespace qv::terrain::offline
