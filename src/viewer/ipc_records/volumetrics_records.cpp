#include "viewer/ipc_records/volumetrics_records.hpp"

namespace qv::viewer::ipc {

#define QV_WIRE_TABLES
#include "viewer/ipc_records/volumetrics_records.inc"

#define QV_WIRE_COPY
#include "viewer/ipc_records/volumetrics_records.inc"

ViewerDensityVolumeConfig to_viewer(const IpcDensityVolumeConfig& wire) {
    return from_wire<ViewerDensityVolumeConfig>(wire);
}

ViewerVolumetricsConfig to_viewer(const IpcVolumetricsConfig& wire) {
    return from_wire<ViewerVolumetricsConfig>(wire);
}

}  // namespace qv::viewer::ipc
