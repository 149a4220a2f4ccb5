// The terrain-surface records of the terrain-shading request (height-field
// ambient occlusion, sun visibility, material layers, vector-overlay depth
// and halo), as a peer sends them: every member optional. Translation makes
// the complete viewer record; values, texts included, are copied as sent.
#pragma once

#include <array>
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
#include "viewer/ipc_records/terrain_surface_records.inc"

commands::ViewerHeightAoConfig to_viewer(const IpcHeightAoConfig& wire);
commands::ViewerSunVisConfig to_viewer(const IpcSunVisConfig& wire);
commands::ViewerMaterialLayerConfig to_viewer(const IpcMaterialLayerConfig& wire);
commands::ViewerVectorOverlayConfig to_viewer(const IpcVectorOverlayConfig& wire);

}  // namespace qv::viewer::ipc_records
