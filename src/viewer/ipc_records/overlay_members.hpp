// The overlays as the wire carries them, shared by the overlay requests and
// the overlays of a scene-review state so that both read one member table:
// each macro is a run of wire list members (see wire_list_begin.inc), written
// inside a record entry of either list.
#pragma once

// A raster image file draped over the terrain.
#define QV_RASTER_OVERLAY_MEMBERS                \
    QV_REQUIRED(name, std::string)               \
    QV_REQUIRED(path, std::string)               \
    QV_OPTIONAL(extent, std::array<float, 4>)    \
    QV_OPTIONAL(opacity, float)                  \
    QV_OPTIONAL(z_order, std::int32_t)

// How a vector layer is drawn, after its geometry; "primitive" is any text,
// which the viewer matches.
#define QV_VECTOR_OVERLAY_STYLE_MEMBERS              \
    QV_DEFAULTED(primitive, "triangles", std::string) \
    QV_DEFAULTED(drape, , bool)                      \
    QV_DEFAULTED(drape_offset, 0.5f, float)          \
    QV_DEFAULTED(opacity, 1.0f, float)               \
    QV_DEFAULTED(depth_bias, 0.1f, float)            \
    QV_DEFAULTED(line_width, 2.0f, float)            \
    QV_DEFAULTED(point_size, 5.0f, float)            \
    QV_DEFAULTED(z_order, , std::int32_t)
