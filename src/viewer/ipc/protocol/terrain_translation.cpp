/*
 * Translates the terrain requests into viewer commands by trying each record type in turn. Load
 * and sun requests are checked before their command is built, scatter batches and the PBR
 * sub-records are converted, and the rest are built directly from their fields. The caller gets a
 * filled optional with a command, a filled one with a refusal text, or an empty one when the
 * request is of another kind.
 */
#include "viewer/ipc/protocol/request_translation.hpp"

#include "viewer/commands/fields_from.hpp"
#include "viewer/text_commands/terrain_path_check.hpp"

namespace qv::viewer::ipc::protocol::translate::terrain {

namespace {

// Wraps a command as a success. The inner optional is filled on purpose, because an empty one
// means there is nothing for the viewer to run.
Translation forward(commands::ViewerCmd command) { return std::optional<commands::ViewerCmd>{std::move(command)}; }

Translation load_terrain(const requests::LoadTerrain& r) {
    // The same raster test a typed terrain line runs, so a bad path is
    // refused before anything reaches the viewer.
    if (auto fault = text_commands::check_terrain_path(r.path)) return unexpected(std::move(*fault));
    return forward(commands::fields_from<commands::cmd::LoadTerrain>(r));
}

Translation set_terrain_sun(const requests::SetTerrainSun& r) {
    // A missing source passes. A given one must match exactly, case included, so "Solar_Time" is
    // refused.
    if (r.source && *r.source != "solar_time" && *r.source != "manual_angles")
        return unexpected(std::string("terrain sun source must be 'manual_angles' or 'solar_time'"));
    return forward(commands::fields_from<commands::cmd::SetTerrainSun>(r));
}

// All or nothing: the first batch that fails to map ends the request, and those already converted
// are dropped with the local command. If the second of three batches is at fault, i is 1 there and
// the third is not looked at.
Translation set_terrain_scatter(const requests::SetTerrainScatter& r) {
    commands::cmd::SetTerrainScatter out;
    out.batches.reserve(r.batches.size());
    for (std::size_t i = 0; i < r.batches.size(); ++i) {
        auto batch = ipc_records::translate::terrain::map_terrain_scatter_batch(i, r.batches[i]);
        if (!batch) return unexpected(std::move(batch).error());
        out.batches.push_back(std::move(batch).value());
    }
    return forward(std::move(out));
}

Translation set_terrain(const requests::SetTerrain& r) {
    return forward(commands::fields_from<commands::cmd::SetTerrain>(r));
}

// Moves a present record into its heap holder; an unset one gives a default-constructed holder.
template <class T>
commands::Boxed<T> boxed(std::optional<T> value) {
    if (!value) return {};
    return commands::Boxed<T>(std::move(*value));
}

// Scalars pass as sent; a given sub-record becomes the whole viewer record,
// its defaults standing in for what the request left out.
commands::cmd::SetTerrainPbr set_terrain_pbr(const requests::SetTerrainPbr& r) {
    // The command is filled member by member, so a member added to both records also needs a line
    // here or its value is lost without an error.
    commands::cmd::SetTerrainPbr out;
    out.enabled = r.enabled;
    out.hdr_path = r.hdr_path;
    out.ibl_intensity = r.ibl_intensity;
    out.hdr_rotate_deg = r.hdr_rotate_deg;
    out.shadow_technique = r.shadow_technique;
    out.shadow_map_res = r.shadow_map_res;
    out.exposure = r.exposure;
    out.msaa = r.msaa;
    out.normal_strength = r.normal_strength;
    // to_viewer gives an optional record. Fields held as Boxed in the command need the extra boxed
    // step, while tonemap, motion_blur, lens_effects, denoise and sky take the result directly.
    out.height_ao = boxed(to_viewer(r.height_ao));
    out.sun_visibility = boxed(to_viewer(r.sun_visibility));
    out.materials = boxed(to_viewer(r.materials));
    out.vector_overlay = boxed(to_viewer(r.vector_overlay));
    out.tonemap = to_viewer(r.tonemap);
    out.dof = boxed(to_viewer(r.dof));
    out.motion_blur = to_viewer(r.motion_blur);
    out.lens_effects = to_viewer(r.lens_effects);
    out.denoise = to_viewer(r.denoise);
    out.volumetrics = boxed(to_viewer(r.volumetrics));
    out.sky = to_viewer(r.sky);
    out.debug_mode = r.debug_mode;
    return out;
}

}  // namespace

std::optional<Translation> to_viewer_cmd(const IpcRequest& request) {
    const auto& m = request.members;
    if (auto r = std::get_if<requests::LoadTerrain>(&m)) return load_terrain(*r);
    if (auto r = std::get_if<requests::SetTerrainCamera>(&m))
        return forward(commands::fields_from<commands::cmd::SetTerrainCamera>(*r));
    if (auto r = std::get_if<requests::SetTerrainSun>(&m)) return set_terrain_sun(*r);
    if (auto r = std::get_if<requests::SetTerrain>(&m)) return set_terrain(*r);
    if (auto r = std::get_if<requests::SetTerrainScatter>(&m)) return set_terrain_scatter(*r);
    // The PBR conversion has no way to refuse, so it returns a plain command that is wrapped here.
    if (auto r = std::get_if<requests::SetTerrainPbr>(&m)) return forward(set_terrain_pbr(*r));
    return std::nullopt;
}

}  // namespace qv::viewer::ipc::protocol::translate::terrain
