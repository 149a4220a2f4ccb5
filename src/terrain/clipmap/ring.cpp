#include "terrain/clipmap/ring.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "terrain/clipmap/saturating.hpp"
#include "terrain/clipmap/total_order.hpp"

namespace qv::terrain::clipmap {

namespace {

constexpr float kF32Epsilon = 1.1920929e-7f;
constexpr std::uint64_t kU32AddressSpace = std::uint64_t{1} << 32;

void push_cell(std::vector<std::uint32_t>& indices, std::uint32_t a, std::uint32_t b) {
    indices.insert(indices.end(), {a, a + 1, b, a + 1, b + 1, b});
}

}  // namespace

float texture_coordinate(float p, float terrain_extent) {
    return std::clamp((p + terrain_extent / 2.0f) / terrain_extent, 0.0f, 1.0f);
}

float morph_weight(float x, float y, float cx, float cy, float inner, float outer, float morph_range) {
    const float m = std::clamp(morph_range, 0.0f, 1.0f);
    if (m <= kF32Epsilon) return 0.0f;
    // fmax ignores a NaN operand: the distance then falls back to the other axis.
    const float d = std::fmax(std::fabs(x - cx), std::fabs(y - cy));
    const float t = std::clamp((d - inner) / (outer - inner), 0.0f, 1.0f);
    const float s = std::clamp((t - (1.0f - m)) / m, 0.0f, 1.0f);
    return s * s * (3.0f - 2.0f * s);
}

std::vector<float> anchored_coordinates(bool exact_bounds, float outer_min, float outer_max, float inner_min,
                                        float inner_max, float cell_size) {
    const std::int64_t start = saturating_i64(std::ceil(outer_min / cell_size));
    const std::int64_t end = saturating_i64(std::floor(outer_max / cell_size));
    const float bounds[4] = {outer_min, inner_min, inner_max, outer_max};
    const float tol = std::fabs(cell_size) * 1e-6f;

    std::vector<float> lines(std::begin(bounds), std::end(bounds));
    if (start <= end) lines.reserve(4 + static_cast<std::size_t>(end - start) + 1);
    for (std::int64_t i = start; i <= end; ++i) {
        const float line = static_cast<float>(i) * cell_size;
        const bool crowds_bound =
            exact_bounds && std::any_of(std::begin(bounds), std::end(bounds),
                                        [&](float b) { return !(std::fabs(line - b) > tol); });
        if (!crowds_bound) lines.push_back(line);
        if (i == std::numeric_limits<std::int64_t>::max()) break;
    }
    sort_total_order(lines);

    std::vector<float> kept;
    kept.reserve(lines.size());
    for (float line : lines) {
        if (!kept.empty() && std::fabs(line - kept.back()) <= tol) continue;
        kept.push_back(line);
    }
    return kept;
}

Result<MeshPiece> make_ring_impl(std::uint32_t ring, std::uint32_t resolution, bool exact_bounds, float inner_extent,
                                 float outer_extent, float cx, float cy, float terrain_extent, float morph_range,
                                 float cell_size) {
    if (!(outer_extent > inner_extent))
        return unexpected(Error::invalid_argument("assertion failed: outer_extent > inner_extent"));
    if (!(resolution > 0)) return unexpected(Error::invalid_argument("assertion failed: resolution > 0"));
    if (!(std::isfinite(cell_size) && cell_size > 0.0f))
        return unexpected(Error::invalid_argument("assertion failed: cell_size.is_finite() && cell_size > 0.0"));

    const float inner = inner_extent;
    const float outer = outer_extent;
    // Bound the line count before building the lists: a cell far smaller
    // than the ring would ask for more lines than memory holds.
    const double lines_per_axis = std::floor(static_cast<double>(2.0f * outer) / cell_size) + 6.0;
    if (!(lines_per_axis * lines_per_axis < static_cast<double>(kU32AddressSpace)))
        return unexpected(Error::invalid_argument("clipmap ring vertex count is out of range"));

    const std::vector<float> xs = anchored_coordinates(exact_bounds, cx - outer, cx + outer, cx - inner, cx + inner, cell_size);
    const std::vector<float> ys = anchored_coordinates(exact_bounds, cy - outer, cy + outer, cy - inner, cy + inner, cell_size);
    const std::uint64_t nx = xs.size();
    const std::uint64_t ny = ys.size();
    if (nx * ny >= kU32AddressSpace)
        return unexpected(Error::invalid_argument("clipmap ring vertex count is out of range"));

    const float m = std::clamp(morph_range, 0.0f, 1.0f);
    const float ring_index = static_cast<float>(ring);
    MeshPiece piece;
    piece.grid = {static_cast<std::uint32_t>(nx), static_cast<std::uint32_t>(ny)};
    piece.vertices.reserve(nx * ny);
    for (float y : ys) {
        for (float x : xs) {
            ClipmapVertex v;
            v.position = {x, y, 0.0f};
            v.uv = {texture_coordinate(x, terrain_extent), texture_coordinate(y, terrain_extent)};
            v.morph_data = {morph_weight(x, y, cx, cy, inner, outer, m), ring_index};
            piece.vertices.push_back(v);
        }
    }

    for (std::uint64_t r = 0; r + 1 < ny; ++r) {
        const float mid_y = (ys[r] + ys[r + 1]) / 2.0f;
        for (std::uint64_t k = 0; k + 1 < nx; ++k) {
            const float mid_x = (xs[k] + xs[k + 1]) / 2.0f;
            // Cells whose midpoint lies inside the hole belong to the finer
            // level; a NaN comparison keeps the cell.
            const bool in_hole = std::fabs(mid_x - cx) < inner && std::fabs(mid_y - cy) < inner;
            if (in_hole) continue;
            const auto a = static_cast<std::uint32_t>(r * nx + k);
            push_cell(piece.indices, a, static_cast<std::uint32_t>(a + nx));
        }
    }
    return piece;
}

Result<MeshPiece> make_center_block(std::uint32_t resolution, float cx, float cy, float half_extent,
                                    float terrain_extent) {
    const std::uint64_t n = resolution;
    const std::uint64_t side = n + 1;
    if (side * side >= kU32AddressSpace)
        return unexpected(Error::invalid_argument("clipmap center vertex count is out of range"));

    const float h = 2.0f * half_extent / static_cast<float>(resolution);
    MeshPiece piece;
    piece.grid = {static_cast<std::uint32_t>(side), static_cast<std::uint32_t>(side)};
    piece.vertices.reserve(side * side);
    for (std::uint64_t i = 0; i <= n; ++i) {
        const float y = cy - half_extent + h * static_cast<float>(i);
        for (std::uint64_t k = 0; k <= n; ++k) {
            const float x = cx - half_extent + h * static_cast<float>(k);
            ClipmapVertex v;
            v.position = {x, y, 0.0f};
            v.uv = {texture_coordinate(x, terrain_extent), texture_coordinate(y, terrain_extent)};
            piece.vertices.push_back(v);
        }
    }
    piece.indices.reserve(n * n * 6);
    for (std::uint64_t i = 0; i < n; ++i) {
        for (std::uint64_t k = 0; k < n; ++k) {
            const auto a = static_cast<std::uint32_t>(i * side + k);
            push_cell(piece.indices, a, static_cast<std::uint32_t>(a + side));
        }
    }
    return piece;
}

Result<RingExtents> globe_ring_bounds(std::uint32_t ring, std::uint32_t center_resolution,
                                      std::uint32_t ring_resolution, float base_cell_size) {
    constexpr const char* kOverflow = "globe ring boundary scale overflow";
    constexpr const char* kInvalid = "globe ring boundary extent is invalid";
    if (ring >= 32) return unexpected(Error::invalid_argument(kOverflow));
    const float c = static_cast<float>(center_resolution);
    const float r = static_cast<float>(ring_resolution);
    const float scale = static_cast<float>((std::uint64_t{1} << ring) - 1);
    const float inner = (scale * r + c * 0.5f) * base_cell_size;
    if (!(std::isfinite(inner) && inner > 0.0f)) return unexpected(Error::invalid_argument(kInvalid));
    // The outer extent needs 2^(ring + 1), which the checked range ends before.
    if (ring == 31) return unexpected(Error::invalid_argument(kOverflow));
    const float next_scale = static_cast<float>((std::uint64_t{1} << (ring + 1)) - 1);
    const float outer = base_cell_size * (c * 0.5f + next_scale * r);
    if (!(std::isfinite(outer) && outer > 0.0f)) return unexpected(Error::invalid_argument(kInvalid));
    return RingExtents{inner, outer};
}

}  // namespace qv::terrain::clipmap
