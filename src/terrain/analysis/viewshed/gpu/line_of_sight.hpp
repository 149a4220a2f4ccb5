// The GPU line-of-sight analyses over a geographic height grid: the
// viewshed from one observer and the solar shadow mask, each one compute
// pass on the shared GPU context that traces every sample's geodesic
// through the min-max pyramid of the heights. Nothing persists between
// calls: every GPU object is made for the call and released on return,
// whether it succeeds or fails. Both block the calling thread until the
// result is read back.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "foundation/core/error.hpp"
#include "terrain/analysis/viewshed/viewshed_params.hpp"

namespace qv::terrain::analysis::viewshed {

// Heights row-major; per sample its geodesic displacement from the observer
// (east, north) in metres. A geodesic that leaves the grid for any sample
// fails the whole call ("viewshed geodesic leaves the DEM footprint").
Result<ViewshedOutput> compute_viewshed(std::span<const float> heights,
                                        std::span<const std::array<float, 2>> geodesic_positions,
                                        const ViewshedParams& params);

// Per sample (latitude, longitude, sun azimuth clockwise from north, sun
// elevation), all in radians; one boolean per sample, true where lit.
Result<std::vector<bool>> compute_shadow_mask(std::span<const float> heights,
                                              std::span<const std::array<float, 4>> shadow_inputs,
                                              const ViewshedParams& params);

}  // namespace qv::terrain::analysis::viewshed
