// The vector overlays drawn over a loaded terrain, on the CPU: layers of
// points, lines or triangles given in world coordinates (f64) and packed
// into GPU vertices as f32 offsets from the render anchor, draped onto the
// terrain's surface where a layer asks; the index lists the pipelines draw;
// the per-layer uniform block; and the picking structure of a triangle
// layer. The GPU half (buffers, pipelines, passes) is gpu/vector_overlay_gpu.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/math/matrix.hpp"
#include "foundation/math/vector.hpp"
#include "render/picking/types.hpp"
#include "viewer/commands/config_records.hpp"
#include "viewer/terrain/shared_array.hpp"

namespace qv::viewer::terrain {

struct TerrainValues;

enum class OverlayPrimitive : std::uint8_t { Points, Lines, LineStrip, Triangles, TriangleStrip };

// The primitive a name stands for, in any letter case: "points", "lines",
// "line_strip" or "linestrip", "triangles", "triangle_strip" or
// "trianglestrip"; nothing for any other text (callers then draw triangles).
std::optional<OverlayPrimitive> overlay_primitive_from_str(std::string_view text);
std::string_view overlay_primitive_name(OverlayPrimitive primitive) noexcept;

// One vertex as the overlay shader reads it: 52 bytes, the vertex stride.
struct VectorVertex {
    std::array<float, 3> position{0.0f, 0.0f, 0.0f};  // relative to the render anchor
    std::array<float, 4> color{1.0f, 1.0f, 1.0f, 1.0f};
    std::array<float, 2> uv{0.0f, 0.0f};  // never written by repacking
    std::array<float, 3> normal{0.0f, 1.0f, 0.0f};
    std::uint32_t feature_id = 0;
};
static_assert(sizeof(VectorVertex) == 52);
static_assert(offsetof(VectorVertex, color) == 12);
static_assert(offsetof(VectorVertex, uv) == 28);
static_assert(offsetof(VectorVertex, normal) == 36);
static_assert(offsetof(VectorVertex, feature_id) == 48);

// Copying a layer shares its vertices and indices.
struct VectorOverlayLayer {
    std::string name;
    SharedArray<commands::ViewerVectorVertex> source_vertices;  // as received
    SharedArray<VectorVertex> vertices;               // made by repack_source_vertices
    SharedArray<std::uint32_t> indices;               // may be empty
    OverlayPrimitive primitive = OverlayPrimitive::Triangles;
    bool drape = false;
    float drape_offset = 0.0f;
    float opacity = 1.0f;
    float depth_bias = 0.0f;  // world-space lift of every vertex's y, in the shader
    float line_width = 1.0f;  // in pixels, as drawn_pixel_size draws it
    float point_size = 1.0f;  // in pixels, as drawn_pixel_size draws it
    std::int32_t z_order = 0;
    bool visible = true;
};

// Gives the layer new GPU vertices (copies of the layer made before keep
// the old ones) from its source vertices, relative to the anchor; with a
// terrain (which must hold its heights) and `drape`, each vertex is lifted
// onto the surface under it, bilinearly between samples, plus the layer's
// offset, and takes the surface's normal there.
void repack_source_vertices(VectorOverlayLayer& layer, const TerrainValues* terrain, const foundation::math::DVec3& anchor);

// The index list a layer is drawn with by the list pipelines: its own
// indices for lists; for strips the list that draws the same segments or
// triangles as the strip (consecutive pairs, or triangles keeping the
// strip's winding); a strip without indices runs over its vertices in order.
// A list layer without indices draws its vertices unindexed (empty result).
std::vector<std::uint32_t> draw_index_list(OverlayPrimitive primitive, const std::vector<std::uint32_t>& indices,
                                           std::size_t vertex_count);

// The widest point or line drawn, in pixels: each is drawn as a quad over
// the picture, so its size bounds the pixels it shades.
inline constexpr float kMaxOverlayPixelSize = 64.0f;

// The pixel size a requested point size or line width is drawn at: itself,
// at least 1 (a pixel is the least the device draws; NaN draws 1) and at
// most kMaxOverlayPixelSize.
float drawn_pixel_size(float requested) noexcept;

// True when the layer's points or lines are drawn wider than one pixel, as
// screen-space quads; other layers use the device's points and lines.
bool draws_wide(const VectorOverlayLayer& layer) noexcept;

// True when the layer is drawn from its index list (draw_index_list), false
// when its vertices are drawn in order.
bool draws_indexed(const VectorOverlayLayer& layer) noexcept;

// What picking and the scene's readers take of a layer.
struct VectorOverlayRenderData {
    std::string name;
    std::vector<VectorVertex> vertices;
    std::vector<std::uint32_t> indices;
    OverlayPrimitive primitive = OverlayPrimitive::Triangles;
};

// The picking structure of a triangle-list layer with indices: one triangle
// per index triple (an index past the vertices reads (0, 0, 0)), in the
// builder's order, each with its first vertex's feature id (the layer id
// when that index is past the vertices). Nothing for any other layer or
// when the builder fails.
std::optional<render::picking::LayerBvhData> build_layer_bvh(std::uint32_t layer_id, std::string name,
                                                     const std::vector<VectorVertex>& vertices,
                                                     const std::vector<std::uint32_t>& indices,
                                                     OverlayPrimitive primitive);

// The overlay shader's uniform block, 176 bytes.
struct VectorOverlayUniforms {
    std::array<float, 16> view_proj{};         // column-major
    std::array<float, 4> sun_dir{};            // toward the sun; w 0
    std::array<float, 4> lighting{};           // sun intensity, ambient, shadow strength, unused
    std::array<float, 4> layer_params{};       // opacity, depth bias, drawn line width, drawn point size
    std::array<float, 4> highlight_color{};    // rgb, blend weight
    std::uint32_t selected_feature_id = 0;     // 0: none
    std::uint32_t indexed = 0;                 // 1: the wide draws read the index list
    std::array<std::uint32_t, 2> pad{};
    std::array<float, 4> viewport{};            // width, height in pixels; 0, 0
    std::array<float, 4> render_origin_span{};  // terrain origin x, z relative to the anchor; span x, z
};
static_assert(sizeof(VectorOverlayUniforms) == 176);
static_assert(offsetof(VectorOverlayUniforms, selected_feature_id) == 128);
static_assert(offsetof(VectorOverlayUniforms, viewport) == 144);
static_assert(offsetof(VectorOverlayUniforms, render_origin_span) == 160);

// What a frame hands to every layer draw.
struct VectorRenderParams {
    foundation::math::Mat4 view_proj{};
    std::array<float, 4> lighting{};  // sun intensity, ambient, shadow strength (frames give 0), 0
    std::array<float, 4> render_origin_span{};
    std::array<float, 4> highlight_color{1.0f, 0.8f, 0.0f, 0.5f};
    std::array<float, 2> viewport{1.0f, 1.0f};  // the target's width and height in pixels
    std::uint64_t layer_index = 0;  // among the visible layers
    foundation::math::Vec3 sun_dir{0.0f, 1.0f, 0.0f};
    std::uint32_t selected_feature_id = 0;
};

// A layer's block: the frame's values, and its opacity (times the stack's
// global opacity) and drawing parameters.
VectorOverlayUniforms vector_layer_uniforms(const VectorRenderParams& params, const VectorOverlayLayer& layer,
                                            float global_opacity);

}  // namespace qv::viewer::terrain
