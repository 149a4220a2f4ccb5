/*
 * Computes texel bytes on the CPU from closed formulas and fixed colours, and lays them out as
 * upload buffers. The single-texel functions turn a position into one byte; the staging functions
 * fill whole images from them, or from a colour table, with each row starting at a multiple of 256
 * bytes. No state is kept between calls.
 */
#include "clouds/texture_data.hpp"

#include <algorithm>
#include <cmath>

namespace qv::clouds {

namespace {

// A value in [0, 1] as a byte, truncated.
std::uint8_t unit_to_byte(float value) noexcept {
    // The clamp comes first because converting a float beyond the byte's range is undefined.
    // Truncation gives 254 for 0.999 and 255 for 1.0.
    return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f);
}

}  // namespace

std::uint8_t noise_texel(std::uint32_t x, std::uint32_t y, std::uint32_t z) noexcept {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y), fz = static_cast<float>(z);
    const float wave =
        std::sin(0.125f * fx + 0.175f * fy + 0.215f * fz) + std::cos(0.05f * fx + 0.09f * fy + 0.07f * fz);
    // The sum of sine and cosine lies in [-2, 2], which this maps onto [0, 1]. Texel (0, 0, 0) has
    // a wave of 0 + 1, so 0.75 and the byte 191.
    return unit_to_byte(wave * 0.25f + 0.5f);
}

std::vector<std::uint8_t> noise_volume_staging(std::uint32_t edge) {
    std::vector<std::uint8_t> bytes(std::size_t{kUploadRowBytes} * edge * edge, 0);
    for (std::uint32_t z = 0; z < edge; ++z)
        for (std::uint32_t y = 0; y < edge; ++y) {
            // Slices follow one another without a gap: at edge 32, row 2 of slice 1 starts at (32
            // + 2) * 256 = 8704.
            std::uint8_t* row = bytes.data() + (std::size_t{z} * edge + y) * kUploadRowBytes;
            for (std::uint32_t x = 0; x < edge; ++x) row[x] = noise_texel(x, y, z);
        }
    return bytes;
}

std::uint8_t shape_texel(std::uint32_t x, std::uint32_t y) noexcept {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    const float dx = (fx - 128.0f) / 128.0f;
    const float dy = (fy - 128.0f) / 128.0f;
    const float r = std::sqrt(dx * dx + dy * dy);
    // The last term falls from 1 at the centre, texel (128, 128), to 0 at radius 1; the two
    // ripples shift it by at most 0.2. At texel (0, 0) the sum is about -0.58, which clamps to 0.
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
    // Only four bytes per face are written and the rest stay zero; face 5 starts at byte 1280 of
    // 1536.
    for (std::size_t face = 0; face < faces.size(); ++face)
        std::copy(faces[face].begin(), faces[face].end(), bytes.begin() + static_cast<std::ptrdiff_t>(face * kUploadRowBytes));
    return bytes;
}

}  // namespace qv::clouds
