/*
 * Turns the four terrain-surface wire records into complete viewer records. The member list is
 * included once for the tables and once for the copying, ahead of the from_wire calls; each
 * to_viewer only picks the target type and cannot report a failure.
 */
#include "viewer/ipc_records/terrain_surface_records.hpp"

namespace qv::viewer::ipc_records {

#define QV_WIRE_TABLES
#include "viewer/ipc_records/terrain_surface_records.inc"

#define QV_WIRE_COPY
#include "viewer/ipc_records/terrain_surface_records.inc"

commands::ViewerHeightAoConfig to_viewer(const IpcHeightAoConfig& wire) {
    return from_wire<commands::ViewerHeightAoConfig>(wire);
}

commands::ViewerSunVisConfig to_viewer(const IpcSunVisConfig& wire) {
    return from_wire<commands::ViewerSunVisConfig>(wire);
}

commands::ViewerMaterialLayerConfig to_viewer(const IpcMaterialLayerConfig& wire) {
    return from_wire<commands::ViewerMaterialLayerConfig>(wire);
}

commands::ViewerVectorOverlayConfig to_viewer(const IpcVectorOverlayConfig& wire) {
    return from_wire<commands::ViewerVectorOverlayConfig>(wire);
}

}  // namespace qv::viewer::ipc_records
