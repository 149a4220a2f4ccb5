/*
 * Generates a cube from a constant face table and a flat grid from its two side counts, both as
 * vertex records with triangle indices. Cube faces share no vertices, so each corner keeps its own
 * face's normal and uvs.
 */
#include "mesh/tangents/tbn_reference.hpp"

#include <array>
#include <string>

namespace qv::mesh::tangents {

namespace {

struct CubeFace {
    std::array<float, 3> normal;
    // Counter-clockwise seen from outside, so the winding agrees with normal. Corner 0 to 1 is the
    // direction of u and corner 1 to 2 that of v, matching kFaceUvs entry by entry.
    std::array<std::array<float, 3>, 4> corners;
};

constexpr std::array<CubeFace, 6> kCubeFaces = {{
    {{0, 0, 1}, {{{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}}}},
    {{0, 0, -1}, {{{1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}}}},
    {{-1, 0, 0}, {{{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}}}},
    {{1, 0, 0}, {{{1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {1, 1, 1}}}},
    {{0, -1, 0}, {{{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}}},
    {{0, 1, 0}, {{{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}}}},
}};

constexpr std::array<std::array<float, 2>, 4> kFaceUvs = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};

}  // namespace

TbnShape tbn_reference_cube() {
    TbnShape cube;
    cube.vertices.reserve(24);
    cube.indices.reserve(36);
    for (std::uint32_t f = 0; f < kCubeFaces.size(); ++f) {
        for (std::size_t c = 0; c < 4; ++c)
            cube.vertices.push_back({kCubeFaces[f].corners[c], kCubeFaces[f].normal, kFaceUvs[c]});
        // Four vertices were pushed per face, so face 1 starts at 4 and gets 4, 5, 6, 6, 7, 4.
        const std::uint32_t b = 4 * f;
        cube.indices.insert(cube.indices.end(), {b, b + 1, b + 2, b + 2, b + 3, b});
    }
    return cube;
}

Result<TbnShape> tbn_reference_plane(std::uint32_t width, std::uint32_t height) {
    if (width < 2 || height < 2) return unexpected(Error::invalid_argument("width and height must be >= 2"));
    // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass the limit.
    const std::uint64_t count = std::uint64_t{width} * height;
    if (count > kMaxTbnPlaneVertices)
        return unexpected(Error::invalid_argument("plane would have " + std::to_string(count) +
                                                  " vertices, more than " + std::to_string(kMaxTbnPlaneVertices)));
    TbnShape plane;
    plane.vertices.reserve(count);
    plane.indices.reserve(6 * std::uint64_t{width - 1} * (height - 1));
    for (std::uint32_t j = 0; j < height; ++j) {
        for (std::uint32_t k = 0; k < width; ++k) {
            // The divisors are at least 1 because sides below 2 were refused, and the last column
            // and row land exactly on 1.
            const float u = static_cast<float>(k) / static_cast<float>(width - 1);
            const float v = static_cast<float>(j) / static_cast<float>(height - 1);
            plane.vertices.push_back({{2 * u - 1, 0, 2 * v - 1}, {0, 1, 0}, {u, v}});
        }
    }
    for (std::uint32_t j = 0; j + 1 < height; ++j) {
        for (std::uint32_t k = 0; k + 1 < width; ++k) {
            const std::uint32_t c = j * width + k;
            // Going along z first and then x makes both triangles face +y. In a grid 3 wide, cell
            // 0 gives 0, 3, 1 and 1, 3, 4.
            plane.indices.insert(plane.indices.end(), {c, c + width, c + 1, c + 1, c + width, c + width + 1});
        }
    }
    return plane;
}

}  // namespace qv::mesh::tangents
