#include "viewer/ipc_records/scatter_records.hpp"

#include "viewer/ipc_records/wire_copy.hpp"

namespace qv::viewer::ipc_records {

#define QV_WIRE_TABLES
#include "viewer/ipc_records/scatter_records.inc"

// The blend, contact and wind records; a level and a batch place their
// members under other names (a level's vertices in its mesh, `hlod` as
// `hlod_config`), so they are mapped below.
#define QV_WIRE_COPY
#include "viewer/ipc_records/scatter_records.inc"

namespace {

// A record not given keeps the viewer record's defaults.
template <class Viewer, class Wire>
Viewer given_or_default(const std::optional<Wire>& wire) {
    return wire ? from_wire<Viewer>(*wire) : Viewer{};
}

commands::ViewerTerrainScatterLevelConfig level_of(const IpcTerrainScatterLevel& wire) {
    commands::ViewerTerrainScatterLevelConfig out;
    out.mesh.positions = wire.positions;
    out.mesh.normals = wire.normals;
    out.mesh.indices = wire.indices;
    out.max_distance = wire.max_distance;
    return out;
}

}  // namespace

namespace translate::terrain {

Decoded<commands::ViewerTerrainScatterBatchConfig> map_terrain_scatter_batch(std::size_t index,
                                                                   const IpcTerrainScatterBatch& batch) {
    commands::ViewerTerrainScatterBatchConfig out;
    out.name = batch.name;
    take(out.color, batch.color);
    out.terrain_blend = given_or_default<commands::ViewerTerrainScatterBlendConfig>(batch.terrain_blend);
    out.terrain_contact = given_or_default<commands::ViewerTerrainScatterContactConfig>(batch.terrain_contact);
    out.max_draw_distance = batch.max_draw_distance;
    out.transforms = batch.transforms;
    if (batch.hlod) {
        out.hlod_config = qv::terrain::scatter::HlodConfig{batch.hlod->hlod_distance, batch.hlod->cluster_radius,
                                                      batch.hlod->simplify_ratio};
    }
    out.levels.reserve(batch.levels.size());
    for (const IpcTerrainScatterLevel& level : batch.levels) out.levels.push_back(level_of(level));
    out.wind = given_or_default<qv::terrain::scatter::ScatterWindSettingsNative>(batch.wind);
    // A disabled wind passes the check untested.
    if (auto checked = out.wind.validate(); !checked)
        return unexpected("scatter batch " + std::to_string(index) + ": " + checked.error().message());
    return out;
}

Decoded<std::vector<commands::ViewerTerrainScatterBatchConfig>> map_terrain_scatter_batches(
    const std::vector<IpcTerrainScatterBatch>& batches) {
    std::vector<commands::ViewerTerrainScatterBatchConfig> out;
    out.reserve(batches.size());
    for (std::size_t i = 0; i < batches.size(); ++i) {
        auto batch = map_terrain_scatter_batch(i, batches[i]);
        if (!batch) return unexpected(std::move(batch).error());
        out.push_back(std::move(batch).value());
    }
    return out;
}

}  // namespace translate::terrain

}  // namespace qv::viewer::ipc_records
