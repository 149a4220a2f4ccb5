#include "viewer/ipc_records/terrain_surface_records.hpp"

namespace qv::viewer::ipc {

#define QV_WIRE_TABLES
#include "viewer/ipc_records/terrain_surface_records.inc"

#define QV_WIRE_COPY
#include "viewer/ipc_records/terrain_surface_records.inc"

ViewerHeightAoConfig to_viewer(const IpcHeightAoConfig& wire) {
    return from_wire<ViewerHeightAoConfig>(wire);
}

ViewerSunVisConfig to_viewer(const IpcSunVisConfig& wire) {
    return from_wire<ViewerSunVisConfig>(wire);
}

ViewerMaterialLayerConfig to_viewer(const IpcMaterialLayerConfig& wire) {
    return from_wire<ViewerMaterialLayerConfig>(wire);
}

ViewerVectorOverlayConfig to_viewer(const IpcVectorOverlayConfig& wire) {
    return from_wire<ViewerVectorOverlayConfig>(wire);
}

}  // namespace qv::viewer::ipc
