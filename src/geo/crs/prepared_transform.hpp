// A CRS pair resolved once for many points: the gate's verdict, the road
// through longitude and latitude and the projections on it (with their
// constants) are decided when the transform is prepared, so each point pays only for its
// own arithmetic. Every point gives exactly what transform_point gives (the
// same operations in the same order, the same errors). Immutable once
// prepared, safe to share between threads.
#pragma once

#include <optional>

#include "geo/crs/crs_spec.hpp"
#include "geo/crs/point_transform.hpp"
#include "geo/gis/gis_error.hpp"
#include "geo/projection/prepared_projection.hpp"

namespace qv::geo::crs {

class PreparedTransform {
public:
    // Never fails: a pair that cannot be transformed keeps its refusal and
    // hands it to every finite point.
    static PreparedTransform prepare(const CrsSpec& source, const CrsSpec& target);

    // One point in 2D, with transform_point's results and errors.
    gis::GisResult<Point2> apply(double x, double y) const;

    // Whether the road moves the two axes apart: nothing but Web Mercator
    // and longitude and latitude on it, so that the transformed x depends on
    // x alone and y on y alone, and a grid row of one y needs its y once.
    bool separable() const noexcept { return separable_; }
    // On a separable road: apply's x for any point of this x (and y for any
    // point of this y), or nothing where that axis makes apply fail; apply
    // succeeds exactly when both axes do.
    std::optional<double> apply_x(double x) const noexcept;
    std::optional<double> apply_y(double y) const noexcept;

private:
    // One half of the road: how a point reaches longitude and latitude (an
    // inverse projection), or leaves them (a forward one). Neither a
    // projection nor a refusal passes the coordinates through.
    struct Stage {
        std::optional<projection::PreparedProjection> projection;
        std::optional<gis::GisError> refusal;
    };

    enum class Axis { X, Y };

    PreparedTransform() = default;
    // The road alone, before its separability is known.
    static PreparedTransform road(const CrsSpec& source, const CrsSpec& target);
    std::optional<double> apply_axis(double value, Axis axis) const noexcept;

    std::optional<gis::GisError> refusal_;  // the pair's, for every point
    bool identity_ = false;
    Stage to_lonlat_;
    Stage from_lonlat_;
    bool separable_ = false;
};

}  // namespace qv::geo::crs
