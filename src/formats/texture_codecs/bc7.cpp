#include "formats/texture_codecs/bc7.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <utility>

#include "formats/texture_codecs/block_grid.hpp"

namespace qv::formats::texture_codecs::bc7 {

namespace {

using Vec4 = std::array<float, 4>;

constexpr unsigned kMode6 = 0x40;

Error bc7_zero_dimensions() { return Error::invalid_argument("BC7 dimensions must be non-zero"); }

// Rounds half away from zero, then clamps to a byte.
std::uint8_t endpoint_channel(float value) noexcept {
    const float rounded = std::round(value);
    if (!(rounded > 0.0f)) return 0;
    if (rounded > 255.0f) return 255;
    return static_cast<std::uint8_t>(rounded);
}

// The endpoint pair of a block that is not uniform. Every product and sum is
// written out in the order that fixes its rounding (the library is built
// without contraction into fused multiply-adds).
std::pair<Rgba, Rgba> principal_axis_endpoints(const BlockTexels& texels) noexcept {
    Vec4 mean{0.0f, 0.0f, 0.0f, 0.0f};
    for (const Rgba& t : texels)
        for (unsigned c = 0; c < 4; ++c) mean[c] = mean[c] + static_cast<float>(t[c]) * 0.0625f;

    std::array<Vec4, 16> d{};
    for (unsigned i = 0; i < 16; ++i)
        for (unsigned c = 0; c < 4; ++c) d[i][c] = static_cast<float>(texels[i][c]) - mean[c];

    std::array<Vec4, 4> cov{};
    for (unsigned j = 0; j < 4; ++j)
        for (unsigned k = 0; k < 4; ++k) {
            float sum = 0.0f;
            for (unsigned i = 0; i < 16; ++i) sum = sum + d[i][j] * d[i][k];
            cov[j][k] = sum;
        }

    // Power iteration from the grey diagonal. Where the block's main
    // difference is orthogonal to grey (red against green is), grey carries
    // none of it, and the iteration finds nothing or locks onto a minor axis
    // that grey does reach; every texel would then lose that difference. The
    // search then starts again from the covariance column of the channel
    // that varies most, and its axis is taken where it holds more than twice
    // the variance of grey's. Any axis that holds half the block's total
    // variance cannot lose by that much, so such blocks (nearly all) keep
    // the axis grey gives without a second search.
    auto iterate = [&cov](Vec4 axis) {
        for (unsigned iteration = 0; iteration < 8; ++iteration) {
            Vec4 y{};
            for (unsigned j = 0; j < 4; ++j)
                y[j] = ((cov[j][0] * axis[0] + cov[j][1] * axis[1]) + cov[j][2] * axis[2]) + cov[j][3] * axis[3];
            const float norm = std::sqrt(((y[0] * y[0] + y[1] * y[1]) + y[2] * y[2]) + y[3] * y[3]);
            if (norm <= FLT_EPSILON) break;
            for (unsigned c = 0; c < 4; ++c) axis[c] = y[c] / norm;
        }
        return axis;
    };
    // The block's variance along a unit axis (its Rayleigh quotient).
    auto variance_along = [&cov](const Vec4& axis) {
        float sum = 0.0f;
        for (unsigned j = 0; j < 4; ++j) {
            const float row = ((cov[j][0] * axis[0] + cov[j][1] * axis[1]) + cov[j][2] * axis[2]) + cov[j][3] * axis[3];
            sum = sum + axis[j] * row;
        }
        return sum;
    };
    Vec4 axis = iterate(Vec4{0.5f, 0.5f, 0.5f, 0.5f});
    const float grey_variance = variance_along(axis);
    const float total_variance = ((cov[0][0] + cov[1][1]) + cov[2][2]) + cov[3][3];
    if (grey_variance < 0.5f * total_variance) {
        unsigned widest = 0;
        for (unsigned c = 1; c < 4; ++c)
            if (cov[c][c] > cov[widest][widest]) widest = c;
        const Vec4 widest_axis = iterate(cov[widest]);
        if (variance_along(widest_axis) > 2.0f * grey_variance) axis = widest_axis;
    }

    float t_min = 0.0f;
    float t_max = 0.0f;
    for (unsigned i = 0; i < 16; ++i) {
        const float t = ((d[i][0] * axis[0] + d[i][1] * axis[1]) + d[i][2] * axis[2]) + d[i][3] * axis[3];
        t_min = i == 0 ? t : std::min(t_min, t);
        t_max = i == 0 ? t : std::max(t_max, t);
    }

    Rgba e0{};
    Rgba e1{};
    for (unsigned c = 0; c < 4; ++c) {
        e0[c] = endpoint_channel(t_min * axis[c] + mean[c]);
        e1[c] = endpoint_channel(t_max * axis[c] + mean[c]);
    }
    return {e0, e1};
}

std::uint8_t interpolate(unsigned e0, unsigned e1, unsigned weight) noexcept {
    return static_cast<std::uint8_t>(((64 - weight) * e0 + weight * e1 + 32) >> 6);
}

struct QuantisedEndpoint {
    Rgba value7{};
    unsigned pbit = 0;
};

// The p-bit that moves the four channels least, and the 7-bit values it
// leaves (equal errors keep p-bit 0).
QuantisedEndpoint quantise_endpoint(const Rgba& endpoint) noexcept {
    int error_even = 0;
    int error_odd = 0;
    for (unsigned c = 0; c < 4; ++c) {
        const int value = endpoint[c];
        const int even = 2 * std::min((value + 1) >> 1, 127) - value;
        const int odd = (value | 1) - value;
        error_even += even * even;
        error_odd += odd * odd;
    }
    QuantisedEndpoint q;
    q.pbit = error_odd < error_even ? 1 : 0;
    for (unsigned c = 0; c < 4; ++c) {
        const unsigned value = endpoint[c];
        q.value7[c] = static_cast<std::uint8_t>(q.pbit == 1 ? value >> 1 : std::min((value + 1) >> 1, 127u));
    }
    return q;
}

// A 128-bit little-endian bit field over the 16 bytes of a block.
class BlockBits {
public:
    BlockBits() = default;
    explicit BlockBits(const Block& block) noexcept {
        for (unsigned b = 0; b < 8; ++b) {
            low_ |= std::uint64_t{block[b]} << (8 * b);
            high_ |= std::uint64_t{block[8 + b]} << (8 * b);
        }
    }

    void put(unsigned offset, unsigned width, std::uint64_t value) noexcept {
        for (unsigned bit = 0; bit < width; ++bit)
            if ((value >> bit) & 1) set_bit(offset + bit);
    }
    unsigned get(unsigned offset, unsigned width) const noexcept {
        unsigned value = 0;
        for (unsigned bit = 0; bit < width; ++bit) value |= bit_at(offset + bit) << bit;
        return value;
    }
    Block bytes() const noexcept {
        Block block{};
        for (unsigned b = 0; b < 8; ++b) {
            block[b] = static_cast<std::uint8_t>(low_ >> (8 * b));
            block[8 + b] = static_cast<std::uint8_t>(high_ >> (8 * b));
        }
        return block;
    }

private:
    void set_bit(unsigned at) noexcept {
        if (at < 64) low_ |= std::uint64_t{1} << at;
        else high_ |= std::uint64_t{1} << (at - 64);
    }
    unsigned bit_at(unsigned at) const noexcept {
        return static_cast<unsigned>(at < 64 ? (low_ >> at) & 1 : (high_ >> (at - 64)) & 1);
    }
    std::uint64_t low_ = 0;
    std::uint64_t high_ = 0;
};

constexpr unsigned kEndpointBase = 7;
constexpr unsigned kPbitBase = 63;
constexpr unsigned kIndexBase = 65;

// Bit offset of endpoint e's channel c: R0 R1 G0 G1 B0 B1 A0 A1.
constexpr unsigned endpoint_offset(unsigned c, unsigned e) noexcept { return kEndpointBase + 7 * (2 * c + e); }
// Texel 0 has 3 bits at 65; texel i > 0 has 4 bits at 64 + 4i.
constexpr unsigned index_offset(unsigned i) noexcept { return i == 0 ? kIndexBase : 64 + 4 * i; }
constexpr unsigned index_width(unsigned i) noexcept { return i == 0 ? 3 : 4; }

}  // namespace

Block encode_block(const BlockTexels& texels) noexcept {
    const bool uniform = std::all_of(texels.begin(), texels.end(), [&](const Rgba& t) { return t == texels[0]; });
    auto [e0, e1] = uniform ? std::pair<Rgba, Rgba>{texels[0], texels[0]} : principal_axis_endpoints(texels);

    std::array<Rgba, 16> candidates{};
    for (unsigned k = 0; k < 16; ++k)
        for (unsigned c = 0; c < 4; ++c) candidates[k][c] = interpolate(e0[c], e1[c], kIndexWeights[k]);

    std::array<unsigned, 16> indices{};
    for (unsigned i = 0; i < 16; ++i) {
        int best_error = 0;
        for (unsigned k = 0; k < 16; ++k) {
            int error = 0;
            for (unsigned c = 0; c < 4; ++c) {
                const int diff = int{candidates[k][c]} - int{texels[i][c]};
                error += diff * diff;
            }
            if (k == 0 || error < best_error) {
                best_error = error;
                indices[i] = k;
            }
        }
    }
    // Texel 0's index has only 3 bits: mirror the block when it is 8 or more.
    if (indices[0] >= 8) {
        std::swap(e0, e1);
        for (unsigned& index : indices) index = 15 - index;
    }

    const QuantisedEndpoint q0 = quantise_endpoint(e0);
    const QuantisedEndpoint q1 = quantise_endpoint(e1);
    BlockBits bits;
    bits.put(0, 7, kMode6);
    for (unsigned c = 0; c < 4; ++c) {
        bits.put(endpoint_offset(c, 0), 7, q0.value7[c]);
        bits.put(endpoint_offset(c, 1), 7, q1.value7[c]);
    }
    bits.put(kPbitBase, 1, q0.pbit);
    bits.put(kPbitBase + 1, 1, q1.pbit);
    for (unsigned i = 0; i < 16; ++i) bits.put(index_offset(i), index_width(i), indices[i]);
    return bits.bytes();
}

std::optional<BlockTexels> decode_block(const Block& block) noexcept {
    if ((block[0] & 0x7F) != kMode6) return std::nullopt;
    const BlockBits bits(block);
    const unsigned p0 = bits.get(kPbitBase, 1);
    const unsigned p1 = bits.get(kPbitBase + 1, 1);
    std::array<unsigned, 4> e0{};
    std::array<unsigned, 4> e1{};
    for (unsigned c = 0; c < 4; ++c) {
        e0[c] = (bits.get(endpoint_offset(c, 0), 7) << 1) | p0;
        e1[c] = (bits.get(endpoint_offset(c, 1), 7) << 1) | p1;
    }
    BlockTexels texels{};
    for (unsigned i = 0; i < 16; ++i) {
        const unsigned weight = kIndexWeights[bits.get(index_offset(i), index_width(i))];
        for (unsigned c = 0; c < 4; ++c) texels[i][c] = interpolate(e0[c], e1[c], weight);
    }
    return texels;
}

Result<std::vector<std::uint8_t>> encode_bc7_rgba8(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                   std::uint32_t height) {
    if (width == 0 || height == 0) return unexpected(bc7_zero_dimensions());
    if (!length_equals_product(rgba.size(), width, height, 4)) {
        return unexpected(Error::invalid_argument("BC7 input mismatch: got " + std::to_string(rgba.size()) +
                                                  " bytes, expected " + product_text(width, height, 4)));
    }
    const BlockGrid grid = block_grid(width, height);
    std::vector<std::uint8_t> out(grid.block_count() * kBlockBytes);
    auto at = out.begin();
    BlockTexels texels{};
    for (std::uint64_t by = 0; by < grid.blocks_y; ++by) {
        for (std::uint64_t bx = 0; bx < grid.blocks_x; ++bx) {
            for (unsigned i = 0; i < 16; ++i) {
                const TexelPosition t = clamped_texel(bx, by, i, width, height);
                const std::size_t offset = (std::size_t{t.y} * width + t.x) * 4;
                std::copy_n(rgba.begin() + static_cast<std::ptrdiff_t>(offset), 4, texels[i].begin());
            }
            const Block block = encode_block(texels);
            at = std::copy(block.begin(), block.end(), at);
        }
    }
    return out;
}

Result<std::vector<std::uint8_t>> decode_bc7_rgba8(std::span<const std::uint8_t> blocks, std::uint32_t width,
                                                   std::uint32_t height) {
    if (width == 0 || height == 0) return unexpected(bc7_zero_dimensions());
    const BlockGrid grid = block_grid(width, height);
    if (!length_equals_product(blocks.size(), grid.blocks_x, grid.blocks_y, kBlockBytes)) {
        return unexpected(Error::invalid_argument("BC7 block payload mismatch: got " + std::to_string(blocks.size()) +
                                                  " bytes, expected " +
                                                  product_text(grid.blocks_x, grid.blocks_y, kBlockBytes)));
    }
    std::vector<std::uint8_t> out(std::size_t{width} * height * 4, 0);
    auto at = blocks.begin();
    Block block{};
    for (std::uint64_t by = 0; by < grid.blocks_y; ++by) {
        for (std::uint64_t bx = 0; bx < grid.blocks_x; ++bx) {
            std::copy_n(at, kBlockBytes, block.begin());
            at += kBlockBytes;
            const std::optional<BlockTexels> texels = decode_block(block);
            if (!texels)
                return unexpected(Error::unsupported("BC7 decoder supports deterministic mode-6 blocks only"));
            for (unsigned i = 0; i < 16; ++i) {
                const std::uint64_t x = 4 * bx + i % 4;
                const std::uint64_t y = 4 * by + i / 4;
                if (x < width && y < height)
                    std::copy((*texels)[i].begin(), (*texels)[i].end(),
                              out.begin() + static_cast<std::ptrdiff_t>((y * width + x) * 4));
            }
        }
    }
    return out;
}

}  // namespace qv::formats::texture_codecs::bc7
