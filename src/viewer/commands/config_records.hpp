// The viewer-side configuration records carried by the terrain-shading,
// scatter and vector-overlay commands. A record built from a remote request
// is always complete: what the request leaves out takes the default written
// here, which is therefore the wire default even where the terrain scene
// itself starts from another value (a partial record resets its group).
// The decimal defaults are the nearest 32-bit floats of those decimals.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mesh/triangle_mesh/triangle_mesh.hpp"
#include "terrain/scatter/batch_config.hpp"
#include "viewer/commands/field_layout.hpp"

namespace qv::viewer::commands {

#define QV_RECORD_STRUCTS
#include "viewer/commands/config_records.inc"
#define QV_RECORD_VISITS
#include "viewer/commands/config_records.inc"

}  // namespace qv::viewer::commands
