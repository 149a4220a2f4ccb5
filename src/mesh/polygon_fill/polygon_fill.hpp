// Filling closed outlines with triangles under the even-odd rule, crossing
// contours included: GLU's tessellator does the sweep, on contours first cut
// into straight pieces. Its cost grows with the square of the contours one
// sweep holds, so each set of meeting contours is swept alone
// (contour_groups.hpp), and a long set a slab at a time (slab_clip.hpp):
// the time a text takes grows with its length.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "mesh/polygon_fill/outline_path.hpp"

namespace qv::mesh::outline {

struct Fill {
    std::vector<Point> vertices;
    std::vector<std::uint32_t> indices;  // three a triangle
};

// Curves are cut at `tolerance` pixels. A refused fill fails with
// "Vavadovotion failed: " and the tessellator's reason.
Result<Fill> fill_even_odd(const OutlinePath& path, float tolerance);

}  // namespace qv::mesh::outline
