// The overlays of a scene-review state as a peer sends them: a raster image
// file and a vector geometry layer. Both are copied into the viewer records
// unchanged; the raster record leaves unsent members unset, the vector
// record defaults them while decoding.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/commands/scene_review_records.hpp"
#include "viewer/commands/viewer_cmd.hpp"
#include "viewer/ipc_records/record_decoding.hpp"
#include "viewer/ipc_records/vector_vertices.hpp"

namespace qv::viewer::ipc_records {

#define QV_WIRE_DECLARE
#include "viewer/ipc_records/scene_overlay_records.inc"

commands::ViewerRasterOverlayConfig to_viewer(const IpcRasterOverlaySpec& wire);
commands::ViewerVectorOverlayLayerConfig to_viewer(const IpcSceneVectorOverlay& wire);

}  // namespace qv::viewer::ipc_records
