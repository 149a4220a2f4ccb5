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
// which the viewer matches. The defaults are those of the remote command
// that adds a vector overlay (its entry in command_list.inc).
#define QV_VECTOR_OVERLAY_STYLE_MEMBERS                                                                 \
    QV_DEFAULTED(primitive, ::qv::viewer::commands::cmd::AddVectorOverlay::default_primitive(), std::string) \
    QV_DEFAULTED(drape, ::qv::viewer::commands::cmd::AddVectorOverlay::default_drape(), bool)               \
    QV_DEFAULTED(drape_offset, ::qv::viewer::commands::cmd::AddVectorOverlay::default_drape_offset(), float) \
    QV_DEFAULTED(opacity, ::qv::viewer::commands::cmd::AddVectorOverlay::default_opacity(), float)          \
    QV_DEFAULTED(depth_bias, ::qv::viewer::commands::cmd::AddVectorOverlay::default_depth_bias(), float)    \
    QV_DEFAULTED(line_width, ::qv::viewer::commands::cmd::AddVectorOverlay::default_line_width(), float)    \
    QV_DEFAULTED(point_size, ::qv::viewer::commands::cmd::AddVectorOverlay::default_point_size(), float)    \
    QV_DEFAULTED(z_order, ::qv::viewer::commands::cmd::AddVectorOverlay::default_z_order(), std::int32_t)
