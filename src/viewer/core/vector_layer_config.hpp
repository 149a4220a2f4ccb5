// A vector overlay layer made from a command's or a review state's layer
// description: both carry the same drawing members.
#pragma once

#include "viewer/terrain/vector_overlay_stack.hpp"

namespace qv::viewer {

template <class Config>
terrain::VectorOverlayLayer vector_layer_from_config(const Config& c) {
    terrain::VectorOverlayLayer layer;
    layer.name = c.name;
    layer.source_vertices = c.vertices;
    layer.indices = c.indices;
    layer.primitive = terrain::overlay_primitive_from_str(c.primitive).value_or(terrain::OverlayPrimitive::Triangles);
    layer.drape = c.drape;
    layer.drape_offset = c.drape_offset;
    layer.opacity = c.opacity;
    layer.depth_bias = c.depth_bias;
    layer.line_width = c.line_width;
    layer.point_size = c.point_size;
    layer.z_order = c.z_order;
    layer.visible = true;
    return layer;
}

}  // namespace qv::viewer
