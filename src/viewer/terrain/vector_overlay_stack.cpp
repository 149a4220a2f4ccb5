#include "viewer/terrain/vector_overlay_stack.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/util/unicode_text.hpp"
#include "render/accel/build.hpp"
#include "viewer/terrain/terrain_values.hpp"

namespace qv::viewer::terrain {

std::optional<OverlayPrimitive> overlay_primitive_from_str(std::string_view text) {
    const std::string lower = util::ascii_lower(text);
    if (lower == "points") return OverlayPrimitive::Points;
    if (lower == "lines") return OverlayPrimitive::Lines;
    if (lower == "line_strip" || lower == "linestrip") return OverlayPrimitive::LineStrip;
    if (lower == "triangles") return OverlayPrimitive::Triangles;
    if (lower == "triangle_strip" || lower == "trianglestrip") return OverlayPrimitive::TriangleStrip;
    return std::nullopt;
}

std::string_view overlay_primitive_name(OverlayPrimitive primitive) noexcept {
    switch (primitive) {
        case OverlayPrimitive::Points: return "points";
        case OverlayPrimitive::Lines: return "lines";
        case OverlayPrimitive::LineStrip: return "line_strip";
        case OverlayPrimitive::Triangles: return "triangles";
        case OverlayPrimitive::TriangleStrip: return "triangle_strip";
    }
    return "triangles";
}

std::uint32_t VectorOverlayStack::add_layer(std::optional<std::uint32_t> id, VectorOverlayLayer layer) {
    std::uint32_t chosen = 0;
    if (id) {
        chosen = *id;
    } else {
        // The next free id: one above the largest in use, or, once the largest
        // possible id is taken, the lowest free one (never one in use, which
        // would replace that layer).
        for (const auto& l : layers_) chosen = std::max(chosen, l.id);
        if (chosen < std::numeric_limits<std::uint32_t>::max()) {
            ++chosen;
        } else {
            chosen = 1;
            while (find(chosen)) ++chosen;
        }
    }
    layer.id = chosen;
    changed = true;
    if (VectorOverlayLayer* existing = find(chosen)) {
        *existing = std::move(layer);
    } else {
        layers_.push_back(std::move(layer));
    }
    return chosen;
}

bool VectorOverlayStack::remove_layer(std::uint32_t id) {
    const auto it = std::find_if(layers_.begin(), layers_.end(), [id](const VectorOverlayLayer& l) { return l.id == id; });
    if (it == layers_.end()) return false;
    layers_.erase(it);
    changed = true;
    return true;
}

VectorOverlayLayer* VectorOverlayStack::find(std::uint32_t id) {
    const auto it = std::find_if(layers_.begin(), layers_.end(), [id](const VectorOverlayLayer& l) { return l.id == id; });
    return it == layers_.end() ? nullptr : &*it;
}

const VectorOverlayLayer* VectorOverlayStack::find(std::uint32_t id) const {
    return const_cast<VectorOverlayStack*>(this)->find(id);
}

std::vector<std::uint32_t> VectorOverlayStack::ids() const {
    std::vector<std::uint32_t> out;
    for (const auto& l : layers_) out.push_back(l.id);
    return out;
}

namespace {

// The terrain's drawn height under world (x, z): the sample the terrain's
// vertex stage reads there (the footprint's fraction times the sample
// count, rounded down and kept inside the raster), as it is drawn.
double drawn_height(const TerrainValues& t, double x, double z) {
    if (t.width == 0 || t.height == 0 || t.heights.size() < std::size_t{t.width} * t.height) return 0.0;
    const auto sample_index = [](double world, double origin, double span, std::uint32_t n) -> std::uint32_t {
        if (!(span > 0.0)) return 0;
        const double k = std::floor((world - origin) / span * n);
        return static_cast<std::uint32_t>(std::clamp(k, 0.0, static_cast<double>(n - 1)));
    };
    const std::uint32_t col = sample_index(x, t.origin[0], t.span[0], t.width);
    const std::uint32_t row = sample_index(z, t.origin[1], t.span[1], t.height);
    const double h = t.heights[std::size_t{row} * t.width + col];
    return (h - t.min_h) * t.z_scale;
}

}  // namespace

void repack_source_vertices(VectorOverlayLayer& layer, const TerrainValues* terrain,
                            const math::DVec3& anchor) {
    layer.packed_anchor = anchor;
    layer.packed_positions.clear();
    layer.packed_positions.reserve(layer.source_vertices.size());
    for (const auto& v : layer.source_vertices) {
        std::array<double, 3> p = v.position;
        if (layer.drape && terrain) p[1] = drawn_height(*terrain, p[0], p[2]) + layer.drape_offset;
        layer.packed_positions.push_back({static_cast<float>(p[0] - anchor[0]), static_cast<float>(p[1] - anchor[1]),
                                          static_cast<float>(p[2] - anchor[2])});
    }
}

std::optional<picking::LayerBvhData> build_layer_bvh(std::uint32_t layer_id, std::string name,
                                                     const VectorOverlayRenderData& data) {
    if (data.primitive != OverlayPrimitive::Triangles && data.primitive != OverlayPrimitive::TriangleStrip) {
        return std::nullopt;
    }
    const std::size_t n = data.indices.empty() ? data.positions.size() : data.indices.size();
    const auto vertex_at = [&](std::size_t k) -> std::optional<std::uint32_t> {
        const std::size_t v = data.indices.empty() ? k : data.indices[k];
        if (v >= data.positions.size()) return std::nullopt;
        return static_cast<std::uint32_t>(v);
    };
    std::vector<accel::Triangle> triangles;
    std::vector<std::uint32_t> features;
    const bool strip = data.primitive == OverlayPrimitive::TriangleStrip;
    for (std::size_t k = 0; k + 2 < n; k += strip ? 1 : 3) {
        const auto a = vertex_at(k), b = vertex_at(k + 1), c = vertex_at(k + 2);
        // A corner past the vertex list draws nothing, and picks nothing.
        if (!a || !b || !c) continue;
        triangles.push_back({data.positions[*a], data.positions[*b], data.positions[*c]});
        features.push_back(*a < data.feature_ids.size() ? data.feature_ids[*a] : 0);
    }
    if (triangles.empty()) return std::nullopt;
    auto bvh = accel::build_bvh(triangles, accel::BuildOptions{});
    if (!bvh) return std::nullopt;
    picking::LayerBvhData layer;
    layer.name = std::move(name);
    layer.layer_id = layer_id;
    layer.nodes = std::move(bvh->nodes);
    layer.bounds = bvh->world_bounds;
    for (const std::uint32_t i : bvh->indices) {
        layer.triangles.push_back(triangles[i]);
        layer.feature_ids.push_back(features[i]);
    }
    return layer;
}

}  // namespace qv::viewer::terrain
