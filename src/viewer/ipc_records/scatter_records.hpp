// The scatter batch records a peer sends (the scatter request and the
// batch lists of a scene-review state): a batch with its levels of detail
// and its blend, contact, wind and cluster settings. Decoding checks forms
// and kinds only; the mapping to the viewer record fills the defaults and
// refuses an enabled wind that is out of range, the viewer's batch build
// checks the rest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/commands/config_records.hpp"
#include "viewer/ipc_records/record_decoding.hpp"

namespace qv::viewer::ipc_records {

#define QV_WIRE_DECLARE
#include "viewer/ipc_records/scatter_records.inc"

namespace translate::terrain {

// The viewer record of the batch at `index` of its list: defaults filled,
// values copied unchanged; an enabled wind must pass the wind check, else
// "scatter batch <index>: <the check's text>".
Decoded<commands::ViewerTerrainScatterBatchConfig> map_terrain_scatter_batch(std::size_t index,
                                                                   const IpcTerrainScatterBatch& batch);
// The batches of one list, each numbered by its position in that list; the
// first that fails refuses the list with its text.
Decoded<std::vector<commands::ViewerTerrainScatterBatchConfig>> map_terrain_scatter_batches(
    const std::vector<IpcTerrainScatterBatch>& batches);

}  // namespace translate::terrain

}  // namespace qv::viewer::ipc_records
