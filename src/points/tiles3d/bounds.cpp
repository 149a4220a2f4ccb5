/*
 * Derives a centre, an enclosing radius and a transformed copy from one array of twelve doubles
 * whose layout depends on the kind. Box and sphere values follow the matrices applied to them,
 * while a region stays in radians and metres and becomes Earth-fixed only when its centre is asked
 * for.
 */
#include "points/tiles3d/bounds.hpp"

#include <cmath>

#include "foundation/math/inverse.hpp"
#include "foundation/math/wgs84_geodetic.hpp"

namespace qv::points::tiles3d {

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kEquatorialRadius = 6378137.0;

// Includes the fourth row, which is zero in the first three columns of an affine matrix.
double column_length(const foundation::math::DMat4& m, int column) {
    double sum = 0.0;
    for (int r = 0; r < 4; ++r) sum += m[4 * column + r] * m[4 * column + r];
    return std::sqrt(sum);
}

}  // namespace

Result<foundation::math::DVec3, std::string> BoundingVolume::center() const {
    const auto& v = values;
    if (kind != BoundingVolumeKind::Region) return foundation::math::DVec3{v[0], v[1], v[2]};
    const double lon = (v[0] + v[2]) / 2.0;
    const double lat = (v[1] + v[3]) / 2.0;
    const double height = (v[4] + v[5]) / 2.0;
    // The conversion takes degrees: a west of 0.1 and an east of 0.3 average to 0.2 radians, about
    // 11.46 degrees.
    return foundation::math::wgs84_geodetic_to_ecef(lon * kDegreesPerRadian, lat * kDegreesPerRadian, height);
}

BoundingVolume BoundingVolume::transformed(const foundation::math::DMat4& m) const {
    if (kind == BoundingVolumeKind::Region) return *this;
    BoundingVolume out = *this;
    // The centre is a point, so it takes the translation. Reading values and writing out keeps the
    // old components intact for all three rows.
    for (int r = 0; r < 3; ++r) {
        double sum = 0.0;
        for (int k = 0; k < 3; ++k) sum += m[4 * k + r] * values[k];
        out.values[r] = sum + m[12 + r];
    }
    if (kind == BoundingVolumeKind::Box) {
        // Half-axes are directions and take no translation.
        for (int axis = 0; axis < 3; ++axis) {
            const std::size_t first = 3 + 3 * axis;
            for (int r = 0; r < 3; ++r) {
                double sum = 0.0;
                for (int k = 0; k < 3; ++k) sum += m[4 * k + r] * values[first + k];
                out.values[first + r] = sum;
            }
        }
        return out;
    }
    // A mirroring matrix gives the first axis a negative factor, so a
    // mirrored largest axis drops out of the maximum; fmax passes over NaN.
    const double sign = std::copysign(1.0, foundation::math::adjugate(m.m).determinant);
    const double sx = column_length(m, 0) * sign;
    // With a positive determinant, column lengths 2, 3 and 1 turn a radius of 5 into 15.
    const double scale = std::fmax(std::fmax(sx, column_length(m, 1)), column_length(m, 2));
    out.values[3] = values[3] * scale;
    return out;
}

double BoundingVolume::radius() const {
    const auto& v = values;
    switch (kind) {
        case BoundingVolumeKind::Box: {
            double sum = 0.0;
            // For perpendicular half-axes this is the distance to a corner: lengths 3, 4 and 12
            // give 13.
            for (std::size_t axis = 3; axis < 12; axis += 3)
                sum += v[axis] * v[axis] + v[axis + 1] * v[axis + 1] + v[axis + 2] * v[axis + 2];
            return std::sqrt(sum);
        }
        case BoundingVolumeKind::Sphere: return v[3];
        case BoundingVolumeKind::Region: {
            const double mid_lat = (v[1] + v[3]) / 2.0;
            // A degree of longitude shrinks with the cosine of latitude, so at 60 degrees the
            // width counts half.
            const double east_west = kEquatorialRadius * std::cos(mid_lat) * std::fabs(v[2] - v[0]) / 2.0;
            const double north_south = kEquatorialRadius * std::fabs(v[3] - v[1]) / 2.0;
            const double vertical = std::fabs(v[5] - v[4]) / 2.0;
            return std::sqrt(east_west * east_west + north_south * north_south + vertical * vertical);
        }
    }
    return 0.0;
}

}  // namespace qv::points::tiles3d
