// A double-precision anchor and a local east-north-up basis at it. Planetary
// positions are kept in Earth-centred, Earth-fixed metres (f64); single
// precision cannot carry them without centimetre jitter, so every position
// handed to the GPU is first re-expressed relative to the anchor in this
// basis and only then narrowed to f32.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/core/result.hpp"
#include "foundation/math/matrix.hpp"
#include "foundation/math/vector.hpp"

namespace qv::terrain::globe {

// Why a frame could not be made or a position not be expressed in it. The
// numbering is fixed: callers turn a kind into its text and some report the
// kind itself.
enum class GlobeFrameErrorKind : std::uint8_t {
    InvalidRadius = 0,
    NonFiniteAnchor = 1,
    ZeroAnchor = 2,
    AnchorOutOfRange = 3,
    AnchorUnrepresentable = 4,
    NonFiniteLongitude = 5,
    NonFiniteLatitude = 6,
    LatitudeOutOfRange = 7,
    NonFiniteAltitude = 8,
    AltitudeBelowCentre = 9,
    NonFinitePosition = 10,
    ZeroPosition = 11,
    PositionOutOfRange = 12,
};

class GlobeFrameError {
public:
    constexpr explicit GlobeFrameError(GlobeFrameErrorKind kind) noexcept : kind_(kind) {}
    constexpr GlobeFrameErrorKind kind() const noexcept { return kind_; }
    // The kind's fixed text, e.g. "globe camera anchor must be non-zero".
    std::string_view message() const noexcept;
    bool operator==(const GlobeFrameError&) const = default;

private:
    GlobeFrameErrorKind kind_;
};

enum class GlobeFrameKind : std::uint8_t { Flat, Planetary };

// A point re-expressed in the frame: its position relative to the anchor and
// the up direction of the surface under it, both in the local basis.
struct CameraRelative {
    foundation::math::Vec3 position;
    foundation::math::Vec3 up;
};

struct GlobeFrame {
    // Globe radius in metres as the caller gave it; kept for the frame's
    // users, not used by the operations here.
    double radius = 0.0;
    foundation::math::DVec3 anchor{0.0, 0.0, 0.0};
    // Rotation from ECEF into the local basis: rows east, north, up; the
    // fourth row and column are (0, 0, 0, 1).
    foundation::math::DMat4 world_to_local = foundation::math::DMat4::identity();
    GlobeFrameKind kind = GlobeFrameKind::Flat;

    // A planetary frame anchored at `anchor` (ECEF metres).
    static Result<GlobeFrame, GlobeFrameError> globe(const foundation::math::DVec3& anchor, double radius);
    // A flat frame: positions relative to `anchor` in an identity basis, up
    // always +z.
    static GlobeFrame flat(const foundation::math::DVec3& anchor) noexcept;

    // `point` (ECEF) relative to the anchor in the local basis, narrowed to
    // f32 only after the subtraction, and the local up direction there.
    Result<CameraRelative, GlobeFrameError> camera_relative(const foundation::math::DVec3& point) const;
    // A direction or offset rotated into the local basis (the anchor is not
    // subtracted).
    Result<foundation::math::DVec3, GlobeFrameError> ecef_to_local_vector(const foundation::math::DVec3& vector) const;

    foundation::math::DVec3 east() const noexcept { return row(0); }
    foundation::math::DVec3 north() const noexcept { return row(1); }
    foundation::math::DVec3 up() const noexcept { return row(2); }

private:
    foundation::math::DVec3 row(int i) const noexcept {
        return {world_to_local.at(i, 0), world_to_local.at(i, 1), world_to_local.at(i, 2)};
    }
};

}  // namespace qv::terrain::globe
