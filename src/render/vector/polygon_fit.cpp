#include "render/vector/polygon_fit.hpp"

#include <algorithm>
#include <cmath>

namespace qv::render::vector {

namespace {

constexpr float kLeastExtent = 1e-6f;

bool all_finite(const PolygonBox& box) {
    return std::isfinite(box.min_x) && std::isfinite(box.min_y) && std::isfinite(box.max_x) &&
           std::isfinite(box.max_y);
}

template <class Visit>
void for_each_point(std::span<const qv::vector::store::PolygonDef> polygons, Visit&& visit) {
    for (const auto& polygon : polygons) {
        for (const auto& p : polygon.exterior) visit(p);
        for (const auto& hole : polygon.holes)
            for (const auto& p : hole) visit(p);
    }
}

}  // namespace

PolygonBox polygon_box(std::span<const qv::vector::store::PolygonDef> polygons, const PolygonBox& fallback) {
    const float inf = INFINITY;
    PolygonBox box{inf, inf, -inf, -inf};
    for_each_point(polygons, [&](const qv::vector::store::VectorPoint& p) {
        if (!std::isnan(p[0])) {
            box.min_x = std::min(box.min_x, p[0]);
            box.max_x = std::max(box.max_x, p[0]);
        }
        if (!std::isnan(p[1])) {
            box.min_y = std::min(box.min_y, p[1]);
            box.max_y = std::max(box.max_y, p[1]);
        }
    });
    return all_finite(box) ? box : fallback;
}

void normalise_polygons(std::vector<qv::vector::store::PolygonDef>& polygons) {
    if (polygons.empty()) return;
    const PolygonBox box = polygon_box(polygons, {-1.0f, -1.0f, 1.0f, 1.0f});
    const float cx = 0.5f * (box.min_x + box.max_x);
    const float cy = 0.5f * (box.min_y + box.max_y);
    const float longer = std::max(std::max(box.max_x - box.min_x, kLeastExtent), std::max(box.max_y - box.min_y, kLeastExtent));
    const float s = 100.0f / longer;
    const auto normalise = [&](qv::vector::store::VectorRing& ring) {
        for (auto& p : ring) p = {(p[0] - cx) * s, (p[1] - cy) * s};
    };
    for (auto& polygon : polygons) {
        normalise(polygon.exterior);
        for (auto& hole : polygon.holes) normalise(hole);
    }
}

foundation::math::Mat4 compute_polygon_view_proj(std::span<const qv::vector::store::PolygonDef> polygons, std::uint32_t width,
                                     std::uint32_t height) {
    const PolygonBox box = polygon_box(polygons, {0.0f, 0.0f, 100.0f, 100.0f});
    const float ex = std::max(box.max_x - box.min_x, kLeastExtent);
    const float ey = std::max(box.max_y - box.min_y, kLeastExtent);
    const float cx = 0.5f * (box.min_x + box.max_x);
    const float cy = 0.5f * (box.min_y + box.max_y);
    // A data unit spans u_x * width / 2 pixels across and u_y * height / 2
    // down; equal spans keep the data's proportions.
    const float aspect = height == 0 ? 1.0f : static_cast<float>(width) / static_cast<float>(height);
    float ux, uy;
    if (aspect < ex / ey) {
        ux = 2.0f / ex;
        uy = ux * aspect;
    } else {
        uy = 2.0f / ey;
        ux = width == 0 ? uy : uy / aspect;
    }
    foundation::math::Mat4 m = foundation::math::Mat4::identity();
    m[0] = ux;
    m[5] = -uy;
    m[12] = -ux * cx;
    m[13] = uy * cy;
    return m;
}

}  // namespace qv::render::vector
