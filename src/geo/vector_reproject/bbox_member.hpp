// The "bbox" member a feature or geometry object carries, kept true to the
// geometry after the geometry changed: rewritten to the new extent, removed
// when there is none, never added where the object had none.
#pragma once

#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "geo/gis/affine_transform.hpp"
#include "geo/gis/gis_error.hpp"

namespace qv::geo::vector_reproject {

// Without a "bbox" member (or for a value that is not an object) nothing
// changes. Without bounds the member is removed. Otherwise it becomes the
// four floating numbers [min x, min y, max x, max y], whatever it held
// before (a six-number 3D box included); the first of them that is not
// finite fails with InvalidGeometry "invalid_geometry: transformed
// coordinate is not finite" and leaves the member as it was.
gis::GisResult<void> update_bbox_member(nlohmann::json& object, const std::optional<gis::Bounds>& bounds);

}  // namespace qv::geo::vector_reproject
