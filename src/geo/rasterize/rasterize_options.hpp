// What a burn is asked to do and the grid it burns into. The options are
// owned by the call; the grid is built from a target raster description
// (target_grid) and holds everything the burn loop needs of it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geo/crs/crs_spec.hpp"
#include "geo/gis/affine_transform.hpp"
#include "geo/gis/raster_array.hpp"
#include "geo/gis/raster_info.hpp"

namespace qv::geo::rasterize {

// How a burn combines with what a cell holds: the burn value replaces it, or
// is added to it (the first burn adds to the fill).
enum class MergeAlg { Replace, Add };

// "replace" or "add".
inline std::string_view merge_alg_name(MergeAlg merge) noexcept { return merge == MergeAlg::Add ? "add" : "replace"; }

struct RasterizeOptions {
    // A numeric feature property whose value each feature burns.
    std::optional<std::string> attribute;
    // One value for every feature, or one per feature in order.
    std::optional<std::vector<double>> burn_values;
    // The burn value when neither of the above is given.
    double value = 1.0;
    // Every cell no feature burns.
    double fill = 0.0;
    MergeAlg merge_alg = MergeAlg::Replace;
    // A cell burns when the polygon touches it at all, not only its centre.
    bool all_touched = false;
    gis::DType dtype = gis::DType::UInt8;
};

struct TargetGrid {
    gis::RasterInfo info;
    geo::crs::CrsSpec crs;
    gis::AffineTransform transform;
    gis::Bounds bounds;

    std::uint32_t width() const noexcept { return info.width; }
    std::uint32_t height() const noexcept { return info.height; }
};

}  // namespace qv::geo::rasterize
