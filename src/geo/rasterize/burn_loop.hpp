// The burn loop: polygonal features, in order, onto a target grid. A cell
// burns when its centre lies in a feature's polygon or, under all_touched,
// when the polygon touches the closed cell at all (a corner inside, a vertex
// in the cell, an edge touching a cell edge). Each feature burns a cell at
// most once however many of its polygons cover it; later features replace
// earlier burns or add to them. Every value a cell is given is checked
// against the output dtype first, so a failure leaves no partial grid.
#pragma once

#include <cstdint>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "geo/gis/gis_error.hpp"
#include "geo/gis/raster_array.hpp"
#include "geo/rasterize/engine_polygon.hpp"
#include "geo/rasterize/rasterize_options.hpp"

namespace qv::geo::rasterize {

// The largest grid the loop allocates: its values and flags take 9 bytes a
// cell, so this bounds one call at 18 GiB before anything is allocated.
inline constexpr std::uint64_t kMaxBurnCells = std::uint64_t{1} << 31;

template <class T>
struct BurnedCells {
    std::vector<T> values;  // width·height, row-major
    std::uint64_t burned_pixels = 0;
};
using BurnedGrid = BurnedCells<double>;

// InvalidArgument "invalid_argument: target grid of 70000x70000 cells is too
// large to rasterise" above kMaxBurnCells.
gis::GisResult<void> check_burn_grid_size(std::uint32_t width, std::uint32_t height);

// How the loop finds the cells a feature burns. Indexed tests each cell
// against the edges able to reach its row (see edge_index.hpp); Exhaustive
// tests every cell of the grid against every edge. Both burn the same cells:
// Exhaustive is the reference the indexed search is checked against.
enum class CellSearch { Indexed, Exhaustive };

// Each feature is a JSON object with a "geometry" member holding a Polygon
// or MultiPolygon. Burn values come from burn_values, else the attribute,
// else value; the options' fill, value and burn_values are assumed checked
// against the dtype already (the attribute values and merged sums are
// checked here). A burn_values list of neither one entry nor one per
// feature is refused with the operation's length message.
gis::GisResult<BurnedGrid> rasterize_source(const std::vector<nlohmann::json>& features, const TargetGrid& grid,
                                            const RasterizeOptions& options,
                                            CellSearch search = CellSearch::Indexed);

// The same burn, its cells held in the output dtype's own samples from the
// start (each value converted as gis::raster_values::f64_to_raster_data converts
// it): the same samples as rasterize_source's values converted at the end,
// without a grid of doubles. The count of burnt cells goes to
// `burned_pixels`. Features with an entry in `read` (one entry a feature,
// or none at all) take their polygons from it.
gis::GisResult<gis::RasterData> rasterize_source_samples(const std::vector<nlohmann::json>& features, const TargetGrid& grid,
                                                         const RasterizeOptions& options, std::uint64_t& burned_pixels,
                                                         const ReadGeometries& read = {});

}  // namespace qv::geo::rasterize
