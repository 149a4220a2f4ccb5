#include "shaders/proof_target_sources.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "shaders/assembly.hpp"
#include "shaders/hybrid_sources.hpp"
#include "shaders/library.hpp"
#include "shaders/terrain_sources.hpp"

namespace qv::shaders::proof {

namespace {

// The module name decides first: these targets live in texts that are only
// compiled as part of an assembly (the terrain lemmas share the terrain
// program's path but are served the whole program).
constexpr std::array<std::string_view, 3> kTerrainModules = {"terrain_pbr_pom", "voduza_terrain_apply",
                                                              "voduza_terrain_segment"};

// The overlay compositor is only compiled after the full-screen triangle and
// the overlay layers it calls; alone it does not name its vertex type.
constexpr std::array<std::string_view, 3> kOverlayProgramPaths = {
    "src/shaders/includes/fullscreen_triangle.wgsl", shaders::kOverlayLayersPath, "src/shaders/overlay/overlays.wgsl"};

// Targets verified on a library text as it is stored.
constexpr std::array<std::string_view, 6> kStandaloneSourcePaths = {
    "src/shaders/vector/line_aa.wgsl",      "src/shaders/brdf_tile.wgsl",
    "src/shaders/viewer/gi_composite.wgsl", "src/shaders/vector/polygon_fill.wgsl",
    "src/shaders/water_surface/water_surface.wgsl", "src/shaders/includes/determinism.wgsl",
};

// The parts as the renderers join them: include lines dropped, one LF between.
std::string overlay_program() {
    std::vector<shaders::ShaderPart> parts;
    for (std::string_view path : kOverlayProgramPaths) parts.push_back({path, shaders::required_text(path), true});
    return shaders::assemble_parts(parts);
}

bool proof_source_listed(std::span<const std::string_view> names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

Result<std::string> load_target_source(const shader_check::verify::Target& target) {
    if (target.module == "tonemap_common") return shaders::with_determinism_include(shaders::kTonemapCommonPath);
    if (proof_source_listed(kTerrainModules, target.module)) return shaders::terrain_program();
    if (target.module == "hybrid_terrain_traversal") return shaders::hybrid_kernel();
    if (target.module == "overlays") return overlay_program();
    if (proof_source_listed(kStandaloneSourcePaths, target.path)) {
        if (const auto text = shaders::library_text(target.path)) return std::string(*text);
    }
    return unexpected(Error::invalid_argument("shader source is not embedded: " + std::string(target.path)));
}

}  // namespace qv::shaders::proof
