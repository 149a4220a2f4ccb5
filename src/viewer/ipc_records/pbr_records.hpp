// The sky, tone-mapping and lens-effect records of the terrain-shading
// request, as a peer sends them: every member optional. Translation makes
// the complete viewer record, the defaults standing in for what was not
// given; values are copied as sent (the terrain scene limits them).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "viewer/commands/config_records.hpp"
#include "viewer/ipc_records/record_decoding.hpp"
#include "viewer/ipc_records/wire_copy.hpp"

namespace qv::viewer::ipc_records {

#define QV_WIRE_DECLARE
#include "viewer/ipc_records/pbr_records.inc"

commands::ViewerSkyConfig to_viewer(const IpcSkyConfig& wire);
commands::ViewerTonemapConfig to_viewer(const IpcTonemapConfig& wire);
commands::ViewerDofConfig to_viewer(const IpcDofConfig& wire);
commands::ViewerMotionBlurConfig to_viewer(const IpcMotionBlurConfig& wire);
commands::ViewerLensEffectsConfig to_viewer(const IpcLensEffectsConfig& wire);
commands::ViewerDenoiseConfig to_viewer(const IpcDenoiseConfig& wire);

}  // namespace qv::viewer::ipc_records
