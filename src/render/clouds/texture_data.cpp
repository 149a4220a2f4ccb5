#include "render/clouds/texture_data.hpp"

#include <algorithm>
#include <cmath>

namespace qv::render::clouds {

namespace {

// A value in [0, 1] as a byte, truncated.
std::uint8_t unit_to_byte(float value) noexcept {
    return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f);
}

}  // namespace

namespace {

// A well-mixed 32-bit hash of a lattice corner and an octave's seed.
std::uint32_t corner_hash(std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t seed) noexcept {
    std::uint32_t h = seed;
    for (std::uint32_t v : {x, y, z}) {
        h ^= v + 0x9e3779b9u + (h << 6) + (h >> 2);
        h *= 0x85ebca6bu;
        h ^= h >> 13;
    }
    h *= 0xc2b2ae35u;
    return h ^ (h >> 16);
}

// One of the twelve cube-edge gradients, dotted with the offset from its corner.
float corner_gradient(std::uint32_t hash, float dx, float dy, float dz) noexcept {
    switch (hash % 12u) {
        case 0: return dx + dy;
        case 1: return -dx + dy;
        case 2: return dx - dy;
        case 3: return -dx - dy;
        case 4: return dx + dz;
        case 5: return -dx + dz;
        case 6: return dx - dz;
        case 7: return -dx - dz;
        case 8: return dy + dz;
        case 9: return -dy + dz;
        case 10: return dy - dz;
        default: return -dy - dz;
    }
}

float fade(float t) noexcept { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

float lerp(float a, float b, float t) noexcept { return a + (b - a) * t; }

// Gradient noise at a point given in lattice cells, on a lattice that wraps
// after `cells` cells on every axis: the corner at `cells` is the corner at
// 0, so the noise is periodic with that period.
float periodic_gradient_noise(float px, float py, float pz, std::uint32_t cells, std::uint32_t seed) noexcept {
    const float fx = std::floor(px), fy = std::floor(py), fz = std::floor(pz);
    const float dx = px - fx, dy = py - fy, dz = pz - fz;
    const auto wrap = [cells](float cell, std::uint32_t step) {
        return (static_cast<std::uint32_t>(cell) + step) % cells;
    };
    float corners[8];
    for (std::uint32_t i = 0; i < 8; ++i) {
        const std::uint32_t ox = i & 1u, oy = (i >> 1) & 1u, oz = (i >> 2) & 1u;
        corners[i] = corner_gradient(corner_hash(wrap(fx, ox), wrap(fy, oy), wrap(fz, oz), seed),
                                     dx - static_cast<float>(ox), dy - static_cast<float>(oy),
                                     dz - static_cast<float>(oz));
    }
    const float u = fade(dx), v = fade(dy), w = fade(dz);
    const float x00 = lerp(corners[0], corners[1], u), x10 = lerp(corners[2], corners[3], u);
    const float x01 = lerp(corners[4], corners[5], u), x11 = lerp(corners[6], corners[7], u);
    return lerp(lerp(x00, x10, v), lerp(x01, x11, v), w);
}

// Octaves of the volume: lattice cells across one repeat of the volume and
// weight. A whole number of cells spans the volume, so every octave, and the
// sum, repeats exactly once per volume: under repeat addressing the last
// texel of a row meets the first without a step.
struct NoiseOctave {
    std::uint32_t cells;
    float weight;
};
constexpr NoiseOctave kNoiseOctaves[] = {{4, 1.0f}, {8, 0.5f}, {16, 0.25f}};
// Spreads the weighted sum (about -0.6 to 0.6, mostly within +-0.3) over
// the byte range around one half.
constexpr float kNoiseContrast = 0.75f;

}  // namespace

std::uint8_t noise_texel(std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t edge) noexcept {
    // Sampled at the texel's centre, in units of the volume's side.
    const float scale = 1.0f / static_cast<float>(edge);
    const float u = (static_cast<float>(x) + 0.5f) * scale, v = (static_cast<float>(y) + 0.5f) * scale,
                w = (static_cast<float>(z) + 0.5f) * scale;
    float sum = 0.0f;
    std::uint32_t seed = 0x2545f491u;
    for (const NoiseOctave& octave : kNoiseOctaves) {
        const auto cells = static_cast<float>(octave.cells);
        sum += octave.weight * periodic_gradient_noise(u * cells, v * cells, w * cells, octave.cells, seed);
        seed = seed * 747796405u + 2891336453u;
    }
    return unit_to_byte(sum * kNoiseContrast + 0.5f);
}

namespace {

// edge^3 texels, x fastest, without row padding.
std::vector<std::uint8_t> noise_volume_tight(std::uint32_t edge) {
    std::vector<std::uint8_t> texels;
    texels.reserve(std::size_t{edge} * edge * edge);
    for (std::uint32_t z = 0; z < edge; ++z)
        for (std::uint32_t y = 0; y < edge; ++y)
            for (std::uint32_t x = 0; x < edge; ++x) texels.push_back(noise_texel(x, y, z, edge));
    return texels;
}

// The next coarser level: each texel the rounded mean of a 2 x 2 x 2 block.
std::vector<std::uint8_t> halve_volume(const std::vector<std::uint8_t>& texels, std::uint32_t edge) {
    const std::uint32_t half = edge / 2;
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t{half} * half * half);
    const auto at = [&](std::uint32_t x, std::uint32_t y, std::uint32_t z) -> std::uint32_t {
        return texels[(std::size_t{z} * edge + y) * edge + x];
    };
    for (std::uint32_t z = 0; z < half; ++z)
        for (std::uint32_t y = 0; y < half; ++y)
            for (std::uint32_t x = 0; x < half; ++x) {
                std::uint32_t sum = 4;  // rounds the mean to nearest
                for (std::uint32_t i = 0; i < 8; ++i) {
                    sum += at(2 * x + (i & 1u), 2 * y + ((i >> 1) & 1u), 2 * z + (i >> 2));
                }
                out.push_back(static_cast<std::uint8_t>(sum / 8));
            }
    return out;
}

// Tight texels of an edge^3 level in rows of 256 bytes, zero padded.
std::vector<std::uint8_t> stage_volume(const std::vector<std::uint8_t>& texels, std::uint32_t edge) {
    std::vector<std::uint8_t> bytes(std::size_t{kUploadRowBytes} * edge * edge, 0);
    for (std::size_t row = 0; row < std::size_t{edge} * edge; ++row) {
        std::copy_n(texels.begin() + static_cast<std::ptrdiff_t>(row * edge), edge,
                    bytes.begin() + static_cast<std::ptrdiff_t>(row * kUploadRowBytes));
    }
    return bytes;
}

}  // namespace

std::vector<std::uint8_t> noise_volume_staging(std::uint32_t edge) {
    return stage_volume(noise_volume_tight(edge), edge);
}

std::vector<std::vector<std::uint8_t>> noise_volume_mip_staging(std::uint32_t edge) {
    std::vector<std::vector<std::uint8_t>> levels;
    std::vector<std::uint8_t> texels = noise_volume_tight(edge);
    for (std::uint32_t side = edge;; side /= 2) {
        levels.push_back(stage_volume(texels, side));
        if (side <= 1) break;
        texels = halve_volume(texels, side);
    }
    return levels;
}

std::uint8_t shape_texel(std::uint32_t x, std::uint32_t y) noexcept {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    const float dx = (fx - 128.0f) / 128.0f;
    const float dy = (fy - 128.0f) / 128.0f;
    const float r = std::sqrt(dx * dx + dy * dy);
    return unit_to_byte(0.1f * std::sin(0.1f * fx) + 0.1f * std::cos(0.12f * fy) + (1.0f - std::pow(r, 1.5f)));
}

std::vector<std::uint8_t> shape_staging() {
    std::vector<std::uint8_t> bytes(std::size_t{kShapeSize} * kShapeSize);
    for (std::uint32_t y = 0; y < kShapeSize; ++y)
        for (std::uint32_t x = 0; x < kShapeSize; ++x) bytes[std::size_t{y} * kShapeSize + x] = shape_texel(x, y);
    return bytes;
}

const CubeFaceColours& irradiance_face_colours() noexcept {
    static constexpr CubeFaceColours kFaces{{{158, 184, 235, 255},
                                             {148, 173, 224, 255},
                                             {179, 204, 242, 255},
                                             {163, 189, 230, 255},
                                             {140, 166, 217, 255},
                                             {153, 179, 227, 255}}};
    return kFaces;
}

const CubeFaceColours& prefilter_face_colours() noexcept {
    static constexpr CubeFaceColours kFaces{{{204, 209, 219, 255},
                                             {199, 204, 214, 255},
                                             {209, 214, 224, 255},
                                             {194, 199, 209, 255},
                                             {189, 194, 204, 255},
                                             {212, 217, 227, 255}}};
    return kFaces;
}

std::vector<std::uint8_t> cube_staging(const CubeFaceColours& faces) {
    std::vector<std::uint8_t> bytes(std::size_t{kUploadRowBytes} * faces.size(), 0);
    for (std::size_t face = 0; face < faces.size(); ++face)
        std::copy(faces[face].begin(), faces[face].end(), bytes.begin() + static_cast<std::ptrdiff_t>(face * kUploadRowBytes));
    return bytes;
}

}  // namespace qv::render::clouds
