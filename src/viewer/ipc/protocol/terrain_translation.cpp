#include "viewer/ipc/protocol/request_translation.hpp"

#include "viewer/text_commands/terrain_path_check.hpp"

namespace qv::viewer::ipc::translate::terrain {

namespace {

Translation forward(ViewerCmd command) { return std::optional<ViewerCmd>{std::move(command)}; }

Translation load_terrain(const requests::LoadTerrain& r) {
    // The same raster test a typed terrain line runs, so a bad path is
    // refused before anything reaches the viewer.
    if (auto fault = text::check_terrain_path(r.path)) return unexpected(std::move(*fault));
    return forward(cmd::LoadTerrain{r.path});
}

Translation set_terrain_sun(const requests::SetTerrainSun& r) {
    if (r.source && *r.source != "solar_time" && *r.source != "manual_angles")
        return unexpected(std::string("terrain sun source must be 'manual_angles' or 'solar_time'"));
    return forward(cmd::SetTerrainSun{r.azimuth_deg, r.elevation_deg, r.intensity, r.source});
}

Translation set_terrain_scatter(const requests::SetTerrainScatter& r) {
    cmd::SetTerrainScatter out;
    out.batches.reserve(r.batches.size());
    for (std::size_t i = 0; i < r.batches.size(); ++i) {
        auto batch = map_terrain_scatter_batch(i, r.batches[i]);
        if (!batch) return unexpected(std::move(batch).error());
        out.batches.push_back(std::move(batch).value());
    }
    return forward(std::move(out));
}

Translation set_terrain(const requests::SetTerrain& r) {
    return forward(cmd::SetTerrain{r.phi, r.theta, r.radius, r.fov, r.sun_azimuth, r.sun_elevation,
                                   r.sun_intensity, r.ambient, r.zscale, r.shadow, r.background,
                                   r.water_level, r.water_color, r.target});
}

}  // namespace

std::optional<Translation> to_viewer_cmd(const IpcRequest& request) {
    const auto& m = request.members;
    if (auto r = std::get_if<requests::LoadTerrain>(&m)) return load_terrain(*r);
    if (auto r = std::get_if<requests::SetTerrainCamera>(&m))
        return forward(cmd::SetTerrainCamera{r->phi_deg, r->theta_deg, r->radius, r->fov_deg, r->target});
    if (auto r = std::get_if<requests::SetTerrainSun>(&m)) return set_terrain_sun(*r);
    if (auto r = std::get_if<requests::SetTerrain>(&m)) return set_terrain(*r);
    if (auto r = std::get_if<requests::SetTerrainScatter>(&m)) return set_terrain_scatter(*r);
    return std::nullopt;
}

}  // namespace qv::viewer::ipc::translate::terrain
