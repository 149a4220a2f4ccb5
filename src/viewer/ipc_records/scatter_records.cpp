#include "viewer/ipc_records/scatter_records.hpp"

#include "viewer/ipc_records/wire_copy.hpp"

namespace qv::viewer::ipc {

std::span<const MemberDecl<IpcTerrainScatterLevel>> IpcTerrainScatterLevel::members() {
    using R = IpcTerrainScatterLevel;
    static constexpr std::array<MemberDecl<R>, 4> kMembers{{
        defaulted_member<&R::positions>("positions"),
        defaulted_member<&R::normals>("normals"),
        defaulted_member<&R::indices>("indices"),
        optional_member<&R::max_distance>("max_distance"),
    }};
    return kMembers;
}

std::span<const MemberDecl<IpcTerrainScatterBlend>> IpcTerrainScatterBlend::members() {
    using R = IpcTerrainScatterBlend;
    static constexpr std::array<MemberDecl<R>, 3> kMembers{{
        optional_member<&R::enabled>("enabled"),
        optional_member<&R::bury_depth>("bury_depth"),
        optional_member<&R::fade_distance>("fade_distance"),
    }};
    return kMembers;
}

std::span<const MemberDecl<IpcTerrainScatterContact>> IpcTerrainScatterContact::members() {
    using R = IpcTerrainScatterContact;
    static constexpr std::array<MemberDecl<R>, 4> kMembers{{
        optional_member<&R::enabled>("enabled"),
        optional_member<&R::distance>("distance"),
        optional_member<&R::strength>("strength"),
        optional_member<&R::vertical_weight>("vertical_weight"),
    }};
    return kMembers;
}

std::span<const MemberDecl<IpcScatterWind>> IpcScatterWind::members() {
    using R = IpcScatterWind;
    static constexpr std::array<MemberDecl<R>, 11> kMembers{{
        defaulted_member<&R::enabled>("enabled"),
        defaulted_member<&R::direction_deg>("direction_deg"),
        defaulted_member<&R::speed>("speed"),
        defaulted_member<&R::amplitude>("amplitude"),
        defaulted_member<&R::rigidity>("rigidity"),
        defaulted_member<&R::bend_start>("bend_start"),
        defaulted_member<&R::bend_extent>("bend_extent"),
        defaulted_member<&R::gust_strength>("gust_strength"),
        defaulted_member<&R::gust_frequency>("gust_frequency"),
        defaulted_member<&R::fade_start>("fade_start"),
        defaulted_member<&R::fade_end>("fade_end"),
    }};
    return kMembers;
}

std::span<const MemberDecl<IpcHlodConfig>> IpcHlodConfig::members() {
    using R = IpcHlodConfig;
    static constexpr std::array<MemberDecl<R>, 3> kMembers{{
        required_member<&R::hlod_distance>("hlod_distance"),
        required_member<&R::cluster_radius>("cluster_radius"),
        required_member<&R::simplify_ratio>("simplify_ratio"),
    }};
    return kMembers;
}

std::span<const MemberDecl<IpcTerrainScatterBatch>> IpcTerrainScatterBatch::members() {
    using R = IpcTerrainScatterBatch;
    static constexpr std::array<MemberDecl<R>, 9> kMembers{{
        optional_member<&R::name>("name"),
        optional_member<&R::color>("color"),
        optional_member<&R::max_draw_distance>("max_draw_distance"),
        optional_member<&R::terrain_blend>("terrain_blend"),
        optional_member<&R::terrain_contact>("terrain_contact"),
        defaulted_member<&R::transforms>("transforms"),
        defaulted_member<&R::levels>("levels"),
        optional_member<&R::wind>("wind"),
        position_required_member<&R::hlod>("hlod"),
    }};
    return kMembers;
}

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
