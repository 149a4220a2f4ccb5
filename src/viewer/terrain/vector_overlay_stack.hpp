// The vector overlays drawn over a loaded terrain: layers of points, lines
// or triangles in world coordinates, kept as given (f64) and packed as f32
// offsets from the render-frame anchor the layer was added under, draped
// onto the terrain's surface when asked. The packed positions are what the
// overlay pass draws and what picking tests a ray against.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/math/vector.hpp"
#include "render/picking/types.hpp"
#include "viewer/commands/config_records.hpp"

namespace qv::viewer::terrain {

struct TerrainValues;

enum class OverlayPrimitive : std::uint8_t { Points, Lines, LineStrip, Triangles, TriangleStrip };

// The primitive a name stands for, in any letter case: "points", "lines",
// "line_strip" or "linestrip", "triangles", "triangle_strip" or
// "trianglestrip"; nothing for any other text.
std::optional<OverlayPrimitive> overlay_primitive_from_str(std::string_view text);
std::string_view overlay_primitive_name(OverlayPrimitive primitive) noexcept;

struct VectorOverlayLayer {
    std::uint32_t id = 0;
    std::string name;
    std::vector<ViewerVectorVertex> source_vertices;
    std::vector<std::uint32_t> indices;
    OverlayPrimitive primitive = OverlayPrimitive::Triangles;
    bool drape = false;
    float drape_offset = 0.0f;
    float opacity = 1.0f;
    float depth_bias = 0.0f;
    float line_width = 1.0f;
    float point_size = 1.0f;
    std::int32_t z_order = 0;
    bool visible = true;
    // Anchor-relative positions (draped where asked), one per source vertex.
    std::vector<math::Vec3> packed_positions;
    math::DVec3 packed_anchor{0.0, 0.0, 0.0};
};

// What picking reads of a layer.
struct VectorOverlayRenderData {
    std::vector<math::Vec3> positions;  // anchor-relative
    std::vector<std::uint32_t> feature_ids;  // per vertex
    std::vector<std::uint32_t> indices;
    OverlayPrimitive primitive = OverlayPrimitive::Triangles;
};

class VectorOverlayStack {
public:
    // Under the given id (replacing a layer there) or the next free one
    // (from 1); returns the id.
    std::uint32_t add_layer(std::optional<std::uint32_t> id, VectorOverlayLayer layer);
    bool remove_layer(std::uint32_t id);
    VectorOverlayLayer* find(std::uint32_t id);
    const VectorOverlayLayer* find(std::uint32_t id) const;
    std::vector<std::uint32_t> ids() const;
    const std::vector<VectorOverlayLayer>& layers() const noexcept { return layers_; }

    bool changed = false;
    bool enabled = true;
    float global_opacity = 1.0f;

private:
    std::vector<VectorOverlayLayer> layers_;
};

// Packs the layer's source vertices relative to the anchor; a draped layer
// sits at the terrain's drawn height under each vertex ((h - min_h) x
// zscale of the sample the terrain's vertex stage reads there, the edge
// samples beyond the footprint) plus its offset.
void repack_source_vertices(VectorOverlayLayer& layer, const TerrainValues* terrain,
                            const math::DVec3& anchor);

// The triangles of the layer's render data, for picking: every triangle of
// a triangle list or strip (by index when the layer has indices, else by
// vertex order), each with the feature id of its first vertex. Nothing for
// points and lines, or when no triangle is left.
std::optional<picking::LayerBvhData> build_layer_bvh(std::uint32_t layer_id, std::string name,
                                                     const VectorOverlayRenderData& data);

}  // namespace qv::viewer::terrain
