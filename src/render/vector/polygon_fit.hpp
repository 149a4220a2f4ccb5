// How the polygon fill fits polygons into its image: the bounding box of
// every exterior and hole point (NaN coordinates skipped), the normalisation
// that makes the box's longer side 100 units centred on the origin, and the
// transform into clip space that fits the box into the target, y down the
// image. A target that is not square keeps the data's proportions in pixels:
// the axis the box fills takes its full device range and the other is
// scaled by the target's aspect, so a square stays square.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/math/matrix.hpp"
#include "vector/store/vector_definitions.hpp"

namespace qv::render::vector {

struct PolygonBox {
    float min_x, min_y, max_x, max_y;
};

// Every bound finite, or `fallback` when any is not (no points at all, or
// infinite ones).
PolygonBox polygon_box(std::span<const qv::vector::store::PolygonDef> polygons, const PolygonBox& fallback);

// Each point p becomes (p - centre) * 100 / the box's longer side (each side
// at least 1e-6), with the box taken as (-1, -1)..(1, 1) when not finite.
void normalise_polygons(std::vector<qv::vector::store::PolygonDef>& polygons);

// The column-major transform fitting the polygons' box (0..100 square when
// not finite) into a width x height target.
foundation::math::Mat4 compute_polygon_view_proj(std::span<const qv::vector::store::PolygonDef> polygons, std::uint32_t width,
                                     std::uint32_t height);

}  // namespace qv::render::vector
