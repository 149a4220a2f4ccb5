#include "viewer/ipc_records/scatter_records.hpp"

#include "viewer/ipc_records/wire_copy.hpp"

namespace qv::viewer::ipc {

#define QV_WIRE_TABLES
#include "viewer/ipc_records/scatter_records.inc"

namespace {

ViewerTerrainScatterBlendConfig blend_of(const std::optional<IpcTerrainScatterBlend>& wire) {
    ViewerTerrainScatterBlendConfig out;
    if (!wire) return out;
    take(out.enabled, wire->enabled);
    take(out.bury_depth, wire->bury_depth);
    take(out.fade_distance, wire->fade_distance);
    return out;
}

ViewerTerrainScatterContactConfig contact_of(const std::optional<IpcTerrainScatterContact>& wire) {
    ViewerTerrainScatterContactConfig out;
    if (!wire) return out;
    take(out.enabled, wire->enabled);
    take(out.distance, wire->distance);
    take(out.strength, wire->strength);
    take(out.vertical_weight, wire->vertical_weight);
    return out;
}

terrain_scatter::ScatterWindSettingsNative wind_of(const std::optional<IpcScatterWind>& wire) {
    terrain_scatter::ScatterWindSettingsNative out;
    if (!wire) return out;
    out.enabled = wire->enabled;
    out.direction_deg = wire->direction_deg;
    out.speed = wire->speed;
    out.amplitude = wire->amplitude;
    out.rigidity = wire->rigidity;
    out.bend_start = wire->bend_start;
    out.bend_extent = wire->bend_extent;
    out.gust_strength = wire->gust_strength;
    out.gust_frequency = wire->gust_frequency;
    out.fade_start = wire->fade_start;
    out.fade_end = wire->fade_end;
    return out;
}

ViewerTerrainScatterLevelConfig level_of(const IpcTerrainScatterLevel& wire) {
    ViewerTerrainScatterLevelConfig out;
    out.mesh.positions = wire.positions;
    out.mesh.normals = wire.normals;
    out.mesh.indices = wire.indices;
    out.max_distance = wire.max_distance;
    return out;
}

}  // namespace

namespace translate::terrain {

Decoded<ViewerTerrainScatterBatchConfig> map_terrain_scatter_batch(std::size_t index,
                                                                   const IpcTerrainScatterBatch& batch) {
    ViewerTerrainScatterBatchConfig out;
    out.name = batch.name;
    take(out.color, batch.color);
    out.terrain_blend = blend_of(batch.terrain_blend);
    out.terrain_contact = contact_of(batch.terrain_contact);
    out.max_draw_distance = batch.max_draw_distance;
    out.transforms = batch.transforms;
    if (batch.hlod) {
        out.hlod_config = terrain_scatter::HlodConfig{batch.hlod->hlod_distance, batch.hlod->cluster_radius,
                                                      batch.hlod->simplify_ratio};
    }
    out.levels.reserve(batch.levels.size());
    for (const IpcTerrainScatterLevel& level : batch.levels) out.levels.push_back(level_of(level));
    out.wind = wind_of(batch.wind);
    // A disabled wind passes the check untested.
    if (auto checked = out.wind.validate(); !checked)
        return unexpected("scatter batch " + std::to_string(index) + ": " + checked.error().message());
    return out;
}

}  // namespace translate::terrain

}  // namespace qv::viewer::ipc
