/*
 * Builds a tile request from caller arguments: request_from_arguments resolves the model name,
 * copies surface, size and flags, clamps the bounded numbers, and then lets an optional preset
 * write over the copied flags and output settings. Names are matched on their lowered text, while
 * errors quote the text as passed. Tile size is copied unchecked; validate_request is what refuses
 * a zero or oversized one.
 */
#include "render/offscreen/brdf_tile_arguments.hpp"

#include <algorithm>
#include <string_view>

#include "foundation/util/log.hpp"

namespace qv::render::offscreen::brdf_tile {
namespace {

// The five views of the specular core exclude each other; a preset that
// picks one clears the other four.
void only_specular_view(BrdfTileFlags& f, bool BrdfTileFlags::*view) {
    // A null view, used by "full", leaves all five off. Flags outside this group, such as debug_d,
    // are not touched.
    f.ndf_only = f.g_only = f.dfg_only = f.spec_only = f.roughness_visualize = false;
    if (view) f.*view = true;
}

// False for a name that is no preset.
bool assign_preset(std::string_view m, BrdfTileRequest& r) {
    BrdfTileFlags& f = r.flags;
    // The names down to "roughness" choose one view and clear its rivals; those from "spec_no_nl"
    // to "angle_diffuse" only switch flags on. Starting from ndf_only, "dfg" ends with dfg_only
    // alone, but "d" leaves ndf_only on beside debug_d.
    if (m == "full") only_specular_view(f, nullptr);
    else if (m == "ndf") only_specular_view(f, &BrdfTileFlags::ndf_only);
    else if (m == "g") only_specular_view(f, &BrdfTileFlags::g_only);
    else if (m == "dfg") only_specular_view(f, &BrdfTileFlags::dfg_only);
    else if (m == "spec") only_specular_view(f, &BrdfTileFlags::spec_only);
    else if (m == "roughness") only_specular_view(f, &BrdfTileFlags::roughness_visualize);
    else if (m == "spec_no_nl") f.spec_only = f.debug_spec_no_nl = true;
    else if (m == "d" || m == "debug_d" || m == "ndf_only") f.debug_d = true;
    else if (m == "lambert" || m == "flatness") f.debug_lambert_only = true;
    else if (m == "diffuse" || m == "diffuse_only") f.debug_diffuse_only = true;
    else if (m == "energy" || m == "kskd") f.debug_energy = true;
    else if (m == "angle" || m == "angle_combined") f.debug_angle_sweep = true, r.debug_angle_component = 2;
    else if (m == "angle_spec") f.debug_angle_sweep = true, r.debug_angle_component = 0;
    else if (m == "angle_diffuse") f.debug_angle_sweep = true, r.debug_angle_component = 1;
    else if (m == "linear") r.output_mode = 0, f.debug_no_srgb = true;
    else if (m == "srgb") r.output_mode = 1, f.debug_no_srgb = false;
    else return false;
    return true;
}

const char* mapping_truth(bool on) { return on ? "true" : "false"; }

}  // namespace

// The match is exact on the lowered text, so surrounding spaces or an empty name are refused.
Result<std::uint32_t> model_index(const TileName& name) {
    const std::string_view m = name.lowered;
    if (m == "lambert") return kLambert;
    if (m == "phong") return kPhong;
    if (m == "ggx") return kGgx;
    if (m == "disney") return kDisney;
    return unexpected(Error::invalid_argument("Invalid BRDF model '" + name.as_passed +
                                              "'. Expected one of: lambert, phong, ggx, disney"));
}

// Several labels shorten the member they print: lambert_only, diffuse_only, spec_no_nl, energy,
// angle_sweep and no_srgb drop its debug_ prefix, while debug_d keeps it.
std::string preset_mapping_text(std::string_view lowered_mode, const BrdfTileRequest& r) {
    const BrdfTileFlags& f = r.flags;
    return "mode=" + std::string(lowered_mode) + " -> ndf_only=" + mapping_truth(f.ndf_only) + " g_only=" + mapping_truth(f.g_only) +
           " dfg_only=" + mapping_truth(f.dfg_only) + " spec_only=" + mapping_truth(f.spec_only) +
           " roughness_visualize=" + mapping_truth(f.roughness_visualize) + " lambert_only=" + mapping_truth(f.debug_lambert_only) +
           " diffuse_only=" + mapping_truth(f.debug_diffuse_only) + " debug_d=" + mapping_truth(f.debug_d) +
           " spec_no_nl=" + mapping_truth(f.debug_spec_no_nl) + " energy=" + mapping_truth(f.debug_energy) +
           " angle_sweep=" + mapping_truth(f.debug_angle_sweep) + " angle_comp=" + std::to_string(r.debug_angle_component) +
           " no_srgb=" + mapping_truth(f.debug_no_srgb) + " out_mode=" + std::to_string(r.output_mode);
}

Result<void> apply_preset(const TileName& mode, BrdfTileRequest& request) {
    if (!assign_preset(mode.lowered, request)) {
        // The list names the canonical presets; their aliases are accepted too.
        return unexpected(Error::invalid_argument(
            "Invalid mode '" + mode.as_passed +
            "'. Expected one of: full, ndf, g, dfg, spec, roughness, lambert, d, spec_no_nl, energy, angle_spec, "
            "angle_diffuse, angle_combined, linear, srgb"));
    }
    // Logged after the preset is written, so the line shows the merged result, including flags the
    // caller set and the preset left alone.
    foundation::util::log::record(foundation::util::log::Level::Info, kArgumentsLogTarget,
                [&] { return "[M4/M2] Mode mapping applied: " + preset_mapping_text(mode.lowered, request); });
    return {};
}

Result<BrdfTileRequest> request_from_arguments(const TileArguments& a) {
    BrdfTileRequest r;
    auto model = model_index(a.model);
    if (!model) return unexpected(model.error());
    r.model = *model;
    r.roughness = std::clamp(a.roughness, 0.0f, 1.0f);
    r.width = a.width;
    r.height = a.height;
    // Assigns just the shared base part, so a field added to BrdfTileSurface is carried over
    // without a change here.
    static_cast<BrdfTileSurface&>(r) = a;
    r.wi3_debug_mode = a.wi3_debug_mode;
    r.flags = a.flags;
    r.light_dir = a.light_dir;
    r.debug_kind = std::min(a.debug_kind, 3u);
    // The limits are the ones validate_request checks, so a count from here cannot be refused
    // there: 5000 sectors become 1024, 2 become 8.
    r.sphere_sectors = std::clamp(a.sphere_sectors, kMinSectors, kMaxSectors);
    r.sphere_stacks = std::clamp(a.sphere_stacks, kMinStacks, kMaxStacks);
    // Has to follow the copies of surface and flags, which would otherwise overwrite the preset.
    // With output_mode 1 passed in, "linear" ends at 0.
    if (a.mode) {
        auto applied = apply_preset(*a.mode, r);
        if (!applied) return unexpected(applied.error());
    }
    // Previews at roughness 0 or below use the surface's roughness.
    const bool own_preview_roughness = a.wi3_debug_mode == 0 || a.wi3_debug_roughness > 0.0f;
    // With preview mode 1, a preview roughness of 0 and a surface roughness of 0.35, this gives
    // 0.35. In mode 0 the passed value is kept, but resolve does not read it.
    r.wi3_roughness = std::clamp(own_preview_roughness ? a.wi3_debug_roughness : r.roughness, 0.0f, 1.0f);
    return r;
}

}  // namespace qv::render::offscreen::brdf_tile
