// The clipmap surface on the host as the clipmap vertex stage draws it:
// where a planar point lands on the height field, a vertex's raw height
// blended towards its morph target, and the world height after the curve.
// The skirt depths of a rebuild and the CPU visibility oracle both work
// from it, so that they agree with the GPU and with each other.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "terrain/clipmap/morph_target.hpp"
#include "terrain/clipmap/vertex.hpp"
#include "terrain/params/terrain_params.hpp"

namespace qv::terrain::renderer {

class ClipmapSurface {
public:
    ClipmapSurface(const terrain::params::TerrainParams& settings, std::span<const float> heights,
                   std::uint32_t width, std::uint32_t height);

    // A planar point placed as the vertex stage places it: its texture
    // coordinate over the terrain span clamped to the field, the point
    // folded back onto the field, and whether it lay inside (outer rings
    // reach past the field and fold onto its edge).
    struct Placed {
        std::array<float, 2> uv;
        float x;
        float y;
        bool inside;
    };
    Placed place(std::array<float, 2> planar) const;

    // The bilinear height at a texture coordinate (0 for a grid without
    // its samples).
    float sample(std::array<float, 2> uv) const;
    // A vertex's own raw height: at its placed position (flat vertices) or
    // its texture coordinate (globe vertices).
    float own_raw_height(const terrain::clipmap::ClipmapVertex& vertex) const;
    // Its raw height blended towards the morph target by its weight.
    float raw_height(const terrain::clipmap::ClipmapVertex& vertex, const terrain::clipmap::MorphTarget& target) const;
    // The world height of a raw height: curved, centred on the middle of the
    // clamp range and scaled by z_scale.
    float world_z(float raw) const;
    float z_scale() const noexcept { return z_scale_; }

private:
    const terrain::params::TerrainParams& settings_;
    std::span<const float> heights_;
    std::uint32_t width_;
    std::uint32_t height_;
    float span_;
    float z_scale_;
};

}  // namespace qv::terrain::renderer
