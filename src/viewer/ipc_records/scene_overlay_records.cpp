/*
 * Copies the two overlay wire records into their viewer records with no checks and no way to fail;
 * a scene-review state calls these once per list element.
 */
#include "viewer/ipc_records/scene_overlay_records.hpp"

namespace qv::viewer::ipc_records {

#define QV_WIRE_TABLES
#include "viewer/ipc_records/scene_overlay_records.inc"

commands::ViewerRasterOverlayConfig to_viewer(const IpcRasterOverlaySpec& wire) {
    // Filled by position, so this order must match the member order of ViewerRasterOverlayConfig.
    return {wire.name, wire.path, wire.extent, wire.opacity, wire.z_order};
}

commands::ViewerVectorOverlayLayerConfig to_viewer(const IpcSceneVectorOverlay& wire) {
    commands::ViewerVectorOverlayLayerConfig out;
    out.name = wire.name;
    out.vertices = wire.vertices;
    out.indices = wire.indices;
    out.primitive = wire.primitive;
    out.drape = wire.drape;
    out.drape_offset = wire.drape_offset;
    out.opacity = wire.opacity;
    out.depth_bias = wire.depth_bias;
    out.line_width = wire.line_width;
    out.point_size = wire.point_size;
    out.z_order = wire.z_order;
    return out;
}

}  // namespace qv::viewer::ipc_records
