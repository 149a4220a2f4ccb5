/*
 * Turns the volumetrics wire records into viewer records through from_wire. The copying include
 * must stay ahead of these calls, and nothing is limited here; normalize_density_volume applies
 * limits for the report.
 */
#include "viewer/ipc_records/volumetrics_records.hpp"

namespace qv::viewer::ipc_records {

#define QV_WIRE_TABLES
#include "viewer/ipc_records/volumetrics_records.inc"

#define QV_WIRE_COPY
#include "viewer/ipc_records/volumetrics_records.inc"

commands::ViewerDensityVolumeConfig to_viewer(const IpcDensityVolumeConfig& wire) {
    return from_wire<commands::ViewerDensityVolumeConfig>(wire);
}

commands::ViewerVolumetricsConfig to_viewer(const IpcVolumetricsConfig& wire) {
    return from_wire<commands::ViewerVolumetricsConfig>(wire);
}

}  // namespace qv::viewer::ipc_records
