// Tile bounding volumes: an oriented box, a sphere, or a geographic region,
// with the geometry tile selection needs of them.
#pragma once

#include <array>
#include <string>

#include "foundation/core/result.hpp"
#include "foundation/math/matrix.hpp"
#include "foundation/math/vector.hpp"

namespace qv::points::tiles3d {

enum class BoundingVolumeKind { Box, Sphere, Region };

struct BoundingVolume {
    BoundingVolumeKind kind = BoundingVolumeKind::Sphere;
    // Box: centre (3) and three half-axis vectors (3 each). Sphere: centre
    // (3) and radius. Region: west, south, east, north in radians (WGS 84
    // geodetic), then the minimum and maximum height in metres.
    std::array<double, 12> values{};

    static constexpr std::size_t count_of(BoundingVolumeKind kind) noexcept {
        return kind == BoundingVolumeKind::Box ? 12 : kind == BoundingVolumeKind::Sphere ? 4 : 6;
    }

    // Box and sphere: their centre, in their own frame. Region: the
    // Earth-centred, Earth-fixed point of its mean longitude, latitude and
    // height, refused (with the geodetic conversion's message) when the
    // heights' sum overflows.
    Result<foundation::math::DVec3, std::string> center() const;
    // Carried into the frame `m` maps to (column-major); regions are
    // geographic and stay as they are.
    BoundingVolume transformed(const foundation::math::DMat4& m) const;
    // A sphere about the centre that encloses the volume (for a region a flat
    // approximation on a sphere of the equatorial radius).
    double radius() const;
};

}  // namespace qv::points::tiles3d
