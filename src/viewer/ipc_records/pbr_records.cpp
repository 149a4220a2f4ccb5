#include "viewer/ipc_records/pbr_records.hpp"

#include <array>

namespace qv::viewer::ipc {

#define QV_WIRE_TABLES
#include "viewer/ipc_records/pbr_records.inc"

#define QV_WIRE_COPY
#include "viewer/ipc_records/pbr_records.inc"

ViewerSkyConfig to_viewer(const IpcSkyConfig& wire) {
    return from_wire<ViewerSkyConfig>(wire);
}

ViewerTonemapConfig to_viewer(const IpcTonemapConfig& wire) {
    return from_wire<ViewerTonemapConfig>(wire);
}

ViewerDofConfig to_viewer(const IpcDofConfig& wire) {
    return from_wire<ViewerDofConfig>(wire);
}

ViewerMotionBlurConfig to_viewer(const IpcMotionBlurConfig& wire) {
    return from_wire<ViewerMotionBlurConfig>(wire);
}

ViewerLensEffectsConfig to_viewer(const IpcLensEffectsConfig& wire) {
    return from_wire<ViewerLensEffectsConfig>(wire);
}

ViewerDenoiseConfig to_viewer(const IpcDenoiseConfig& wire) {
    return from_wire<ViewerDenoiseConfig>(wire);
}

}  // namespace qv::viewer::ipc
