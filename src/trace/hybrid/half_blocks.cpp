#include "trace/hybrid/half_blocks.hpp"

#include <algorithm>

#include "foundation/util/half_float.hpp"

namespace qv::trace::hybrid {
namespace {

constexpr std::size_t kHalfBlockBytes = 8;

// Widens the halves of all whole blocks at once (the processor's conversion
// where it has one), then keeps the first `channels` of each block.
std::vector<float> leading_channels(std::span<const std::uint8_t> bytes, std::uint32_t channels) {
    const std::size_t blocks = bytes.size() / kHalfBlockBytes;
    const std::vector<float> all = foundation::util::halves_to_floats(bytes.first(blocks * kHalfBlockBytes));
    std::vector<float> out;
    out.reserve(blocks * channels);
    for (std::size_t b = 0; b < blocks; ++b) out.insert(out.end(), all.begin() + 4 * b, all.begin() + 4 * b + channels);
    return out;
}

}  // namespace

std::vector<float> render_fused::decode_f16(std::span<const std::uint8_t> bytes, std::uint32_t channels) {
    channels = std::clamp(channels, 1u, 4u);
    return leading_channels(bytes, channels);
}

std::vector<float> render_terrain::f16_bytes_to_rgb(std::span<const std::uint8_t> bytes, std::uint32_t,
                                                    std::uint32_t) {
    // The output is sized by the bytes that arrived, never by the caller's
    // dimensions, so a short readback cannot make it reserve more.
    return leading_channels(bytes, 3);
}

}  // namespace qv::trace::hybrid
