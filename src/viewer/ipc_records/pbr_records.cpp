/*
 * Turns the records a peer sends into the viewer's own. The list in pbr_records.inc is expanded
 * twice here, under a different macro each time, and the to_viewer overloads pass their record to
 * from_wire.
 */
#include "viewer/ipc_records/pbr_records.hpp"

#include <array>

namespace qv::viewer::ipc_records {

#define QV_WIRE_TABLES
#include "viewer/ipc_records/pbr_records.inc"

#define QV_WIRE_COPY
#include "viewer/ipc_records/pbr_records.inc"

// from_wire cannot deduce its result type from the argument, so each overload names it; callers
// choose by the wire type alone.
commands::ViewerSkyConfig to_viewer(const IpcSkyConfig& wire) {
    return from_wire<commands::ViewerSkyConfig>(wire);
}

commands::ViewerTonemapConfig to_viewer(const IpcTonemapConfig& wire) {
    return from_wire<commands::ViewerTonemapConfig>(wire);
}

commands::ViewerDofConfig to_viewer(const IpcDofConfig& wire) {
    return from_wire<commands::ViewerDofConfig>(wire);
}

commands::ViewerMotionBlurConfig to_viewer(const IpcMotionBlurConfig& wire) {
    return from_wire<commands::ViewerMotionBlurConfig>(wire);
}

commands::ViewerLensEffectsConfig to_viewer(const IpcLensEffectsConfig& wire) {
    return from_wire<commands::ViewerLensEffectsConfig>(wire);
}

commands::ViewerDenoiseConfig to_viewer(const IpcDenoiseConfig& wire) {
    return from_wire<commands::ViewerDenoiseConfig>(wire);
}

}  // namespace qv::viewer::ipc_records
