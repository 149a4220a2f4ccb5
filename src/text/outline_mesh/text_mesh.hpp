// Extruded 3D text: a front cap at z = 0, a back cap at z = depth and side
// walls along every outline edge, optionally bevelled; a closed solid whose
// every normal points out of it (the front cap's -z, the back cap's +z, a
// wall's away from the ink) and whose triangles turn counter-clockwise seen
// from outside. Coordinates are pixels of the requested size, x right and
// y down.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "mesh/triangle_mesh/indexed_mesh.hpp"

namespace qv::text::outline_mesh {

// A triangle mesh's position and normal, interleaved as the text pipeline
// reads them.
struct VertexPN {
    float position[3];
    float normal[3];
};
static_assert(sizeof(VertexPN) == 24, "the vertex buffer stride is 24 bytes");

using TextMesh = mesh::IndexedMesh<VertexPN>;

struct TextMeshOptions {
    float size_px = 32.0f;        // below 1 becomes 1
    float depth = 0.2f;           // negative becomes 0: a flat mesh
    float bevel_strength = 0.0f;  // negative acts as 0
    std::uint32_t bevel_segments = 3;  // 0 becomes 1
};

// Fails with "Invalid font data" for bytes that are no font, and with
// "Vavadovotion failed: …" when the outline cannot be filled.
Result<TextMesh> build_text_mesh(std::span<const std::uint8_t> font, std::string_view text,
                                 const TextMeshOptions& options);

// The side wall of one outline edge from (x0, y0) to (x1, y1): one quad per
// step of the bevel profile, facing away from the glyph's ink. Edges shorter
// than 1e-6 pixels add nothing.
void add_side_bevel_strips(std::vector<VertexPN>& vertices, std::vector<std::uint32_t>& indices,
                           std::uint32_t segments, float x0, float y0, float x1, float y1, float depth,
                           float bevel);

}  // namespace qv::text::outline_mesh
