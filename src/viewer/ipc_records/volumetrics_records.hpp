// The volumetrics record of the terrain-shading request and its density
// volumes, as a peer sends them: every member optional except the volume
// list, which is a plain list (absent is empty, null is refused).
// Translation gives the complete viewer records, list order and length kept,
// nothing clamped (the terrain scene and its volumetrics pass limit values).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/commands/config_records.hpp"
#include "viewer/ipc_records/record_decoding.hpp"
#include "viewer/ipc_records/wire_copy.hpp"

namespace qv::viewer::ipc_records {

#define QV_WIRE_DECLARE
#include "viewer/ipc_records/volumetrics_records.inc"

commands::ViewerDensityVolumeConfig to_viewer(const IpcDensityVolumeConfig& wire);
commands::ViewerVolumetricsConfig to_viewer(const IpcVolumetricsConfig& wire);

}  // namespace qv::viewer::ipc_records
