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

namespace qv::mesh::polygon_fill {

struct Fill {
    std::vector<Point> vertices;
    std::vector<std::uint32_t> indices;  // three a triangle
};

// Vertex numbers are u32 and the largest one is kept free, so a fill holds
// at most this many vertices.
inline constexpr std::uint64_t kMostFillVertices = 4294967295u;

// Makes the caller's vertex for each point the fill emits. Vertices are
// numbered from 0 in the order they are emitted, and the fill's indices are
// these numbers.
class FillVertexConstructor {
public:
    virtual ~FillVertexConstructor() = default;
    // Stores vertex number `id` at `position`. False (an id of
    // kMostFillVertices or more) stops the fill with "too many vertices".
    virtual bool add(std::uint64_t id, Point position) = 0;
};

// Curves are cut at `tolerance` pixels. A refused fill fails with
// "Vavadovotion failed: " and the tessellator's reason.
Result<Fill> fill_even_odd(const OutlinePath& path, float tolerance);
// The same fill with the vertices made by `vertices`: only the indices are
// returned. After a failure `vertices` may hold some of the fill's vertices.
Result<std::vector<std::uint32_t>> fill_even_odd(const OutlinePath& path, float tolerance,
                                                 FillVertexConstructor& vertices);

}  // namespace qv::mesh::polygon_fill
