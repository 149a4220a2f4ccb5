#include "viewer/ipc_records/volumetrics_records.hpp"

namespace qv::viewer::ipc {

std::span<const MemberDecl<IpcDensityVolumeConfig>> IpcDensityVolumeConfig::members() {
    using R = IpcDensityVolumeConfig;
    static constexpr std::array<MemberDecl<R>, 12> kMembers{{
        optional_member<&R::preset>("preset"),
        optional_member<&R::center>("center"),
        optional_member<&R::size>("size"),
        optional_member<&R::resolution>("resolution"),
        optional_member<&R::density_scale>("density_scale"),
        optional_member<&R::edge_softness>("edge_softness"),
        optional_member<&R::noise_strength>("noise_strength"),
        optional_member<&R::floor_offset>("floor_offset"),
        optional_member<&R::ceiling>("ceiling"),
        optional_member<&R::plume_spread>("plume_spread"),
        optional_member<&R::wind>("wind"),
        optional_member<&R::seed>("seed"),
    }};
    return kMembers;
}

std::span<const MemberDecl<IpcVolumetricsConfig>> IpcVolumetricsConfig::members() {
    using R = IpcVolumetricsConfig;
    static constexpr std::array<MemberDecl<R>, 11> kMembers{{
        optional_member<&R::enabled>("enabled"),
        optional_member<&R::mode>("mode"),
        optional_member<&R::density>("density"),
        optional_member<&R::height_falloff>("height_falloff"),
        optional_member<&R::scattering>("scattering"),
        optional_member<&R::absorption>("absorption"),
        optional_member<&R::light_shafts>("light_shafts"),
        optional_member<&R::shaft_intensity>("shaft_intensity"),
        optional_member<&R::steps>("steps"),
        optional_member<&R::half_res>("half_res"),
        defaulted_member<&R::density_volumes>("density_volumes"),
    }};
    return kMembers;
}

ViewerDensityVolumeConfig to_viewer(const IpcDensityVolumeConfig& wire) {
    ViewerDensityVolumeConfig out;
    take(out.preset, wire.preset);
    take(out.center, wire.center);
    take(out.size, wire.size);
    take(out.resolution, wire.resolution);
    take(out.density_scale, wire.density_scale);
    take(out.edge_softness, wire.edge_softness);
    take(out.noise_strength, wire.noise_strength);
    take(out.floor_offset, wire.floor_offset);
    take(out.ceiling, wire.ceiling);
    take(out.plume_spread, wire.plume_spread);
    take(out.wind, wire.wind);
    take(out.seed, wire.seed);
    return out;
}

ViewerVolumetricsConfig to_viewer(const IpcVolumetricsConfig& wire) {
    ViewerVolumetricsConfig out;
    take(out.enabled, wire.enabled);
    take(out.mode, wire.mode);
    take(out.density, wire.density);
    take(out.height_falloff, wire.height_falloff);
    take(out.scattering, wire.scattering);
    take(out.absorption, wire.absorption);
    take(out.light_shafts, wire.light_shafts);
    take(out.shaft_intensity, wire.shaft_intensity);
    take(out.steps, wire.steps);
    take(out.half_res, wire.half_res);
    out.density_volumes.reserve(wire.density_volumes.size());
    for (const IpcDensityVolumeConfig& volume : wire.density_volumes) out.density_volumes.push_back(to_viewer(volume));
    return out;
}

}  // namespace qv::viewer::ipc
