/*
 * Builds the WGSL text of the terrain shaders by joining library texts from fixed part lists;
 * nothing is cached, so each call assembles again. The smaller sources go straight through
 * assemble_paths, while terrain_program keeps its own list because it rewrites one part and sets a
 * strip flag on some. Two functions then edit a finished program between marker comments:
 * terrain_bindless starts from terrain_program itself, cut_aov_sections from text its caller
 * passes in. The markers are therefore a contract with the WGSL files, and removing or renaming
 * one turns into an error here.
 */
#include "shaders/terrain_sources.hpp"

#include <array>
#include <stdexcept>
#include <vector>

#include "shaders/assembly.hpp"
#include "shaders/library.hpp"

namespace qv::shaders {

namespace {

constexpr std::string_view kLightsPath = "src/shaders/lights.wgsl";
constexpr std::string_view kSkyPath = "src/shaders/terrain/sky.wgsl";
constexpr std::string_view kAtmosphereCorePath = "src/shaders/terrain/atmosphere_core.wgsl";
constexpr std::string_view kAtmosphereScatteringPath = "src/shaders/terrain/atmosphere_scattering.wgsl";
constexpr std::string_view kTonemapPath = "src/shaders/includes/tonemap_common.wgsl";
constexpr std::string_view kBackgroundDisplayPath = "src/shaders/terrain/background_display.wgsl";
constexpr std::string_view kSkyBackgroundBlitPath = "src/shaders/terrain/sky_background_blit.wgsl";
constexpr std::string_view kVoduzaBlitPath = "src/shaders/terrain/voduza_blit.wgsl";
constexpr std::string_view kShadowDepthPath = "src/shaders/terrain/terrain_shadow_depth.wgsl";
constexpr std::string_view kClipmapVertexPath = "src/shaders/terrain/clipmap_vertex.wgsl";
constexpr std::string_view kFogUniformsPath = "src/shaders/terrain/fog_uniforms.wgsl";
constexpr std::string_view kAerialTablePath = "src/shaders/terrain/aerial_table.wgsl";
constexpr std::string_view kAerialTableFillPath = "src/shaders/terrain/aerial_table_fill.wgsl";
constexpr std::string_view kHeightfieldNearestHeightPath = "src/shaders/outdoor_lighting/heightfield_nearest_height.wgsl";

// The search resumes behind the inserted text, so a `to` that contains `from` is not replaced
// again. `from` must not be empty: an empty one matches at every position while the text keeps
// growing, and the loop would not end.
void replace_all_in(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Joins the texts in the order given, with the strip flag off for each. A list that needs the flag
// or an edited part has to be built by hand, as terrain_program does.
std::string assemble_paths(std::initializer_list<std::string_view> paths) {
    std::vector<ShaderPart> parts;
    for (std::string_view path : paths) parts.push_back(ShaderPart{path, required_text(path), false});
    return assemble_parts(parts);
}

// The text between two markers (both kept), replaced by `replacement`.
Result<std::string> replace_section(std::string text, std::string_view begin, std::string_view end,
                                    std::string_view replacement, std::string_view begin_error,
                                    std::string_view end_error) {
    const std::size_t start = text.find(begin);
    if (start == std::string::npos) return unexpected(Error::invalid_data(begin_error));
    // Searching from behind the begin marker skips an end marker that stands earlier in the text,
    // so `stop` cannot lie before `start`.
    const std::size_t stop = text.find(end, start + begin.size());
    if (stop == std::string::npos) return unexpected(Error::invalid_data(end_error));
    // The span runs from the first byte of the begin marker through the last byte of the end
    // marker: with start 100, stop 180 and a 20-byte end marker, 100 bytes go. Both markers leave
    // with it, so repeating the same cut on the result gives begin_error unless another pair
    // follows.
    text.replace(start, stop + end.size() - start, replacement);
    return text;
}

// Within the text between two markers, every `from` replaced by `to`.
Result<std::string> replace_within_section(std::string text, std::string_view begin, std::string_view end,
                                           std::string_view from, std::string_view to, std::string_view begin_error,
                                           std::string_view end_error) {
    const std::size_t start = text.find(begin);
    if (start == std::string::npos) return unexpected(Error::invalid_data(begin_error));
    const std::size_t stop = text.find(end, start + begin.size());
    if (stop == std::string::npos) return unexpected(Error::invalid_data(end_error));
    // The section is edited as a copy, which confines the replacement to it and keeps `start` and
    // `stop` valid for the text until the write back. The end marker is outside the copy and
    // survives. A section without `from` comes back unchanged and is no error.
    std::string section = text.substr(start, stop - start);
    replace_all_in(section, from, to);
    text.replace(start, stop - start, section);
    return text;
}

}  // namespace

std::string terrain_program() {
    // The light list's bindings live in group 0 of the mesh programs; the
    // terrain reserves group 1 for them.
    std::string lights(required_text(kLightsPath));
    // Only this call's copy changes; the library's light text keeps group 0 for its other users.
    replace_all_in(lights, "@group(0)", "@group(1)");
    struct Entry {
        std::string_view path;
        bool strip;
    };
    // The array size comes from a constant declared elsewhere, so adding or removing a part means
    // changing that constant too. Too many entries fail to compile, but too few compile and leave
    // trailing entries with an empty path.
    constexpr std::array<Entry, kTerrainProgramPartCount> kParts = {{
        {kDeterminismIncludePath, false},
        {kAtmosphereCorePath, false},
        {kFogUniformsPath, false},
        {kAerialTablePath, false},
        {"src/shaders/includes/shadow_moments.wgsl", false},
        {kCsmUniformsPath, false},
        {kLightsPath, false},
        {"src/shaders/brdf/common.wgsl", false},
        {"src/shaders/brdf/lambert.wgsl", false},
        {"src/shaders/brdf/phong.wgsl", false},
        {"src/shaders/brdf/oren_nayar.wgsl", false},
        {"src/shaders/brdf/cook_torrance.wgsl", false},
        {"src/shaders/brdf/disney_principled.wgsl", false},
        {"src/shaders/brdf/ashikhmin_shirley.wgsl", false},
        {"src/shaders/brdf/ward.wgsl", false},
        {"src/shaders/brdf/toon.wgsl", false},
        {"src/shaders/brdf/minnaert.wgsl", false},
        {"src/shaders/brdf/dispatch.wgsl", true},
        {"src/shaders/lighting.wgsl", true},
        {"src/shaders/lighting_ibl.wgsl", false},
        {kHeightPageHashPath, false},
        {kHeightPagesPath, false},
        {"src/shaders/terrain/terrain_noise.wgsl", false},
        {"src/shaders/terrain/terrain_probes.wgsl", false},
        {kTonemapPath, false},
        {kClipmapVertexPath, false},
        {kTerrainProgramPath, true},
    }};
    std::vector<ShaderPart> parts;
    parts.reserve(kParts.size());
    for (const Entry& entry : kParts) {
        // The edited light text stands in for the library's under the same path. The part holds
        // only a view of it, so `lights` has to live until assemble_parts has returned.
        const std::string_view source = entry.path == kLightsPath ? std::string_view(lights) : required_text(entry.path);
        parts.push_back(ShaderPart{entry.path, source, entry.strip});
    }
    return assemble_parts(parts);
}

// Makes the variant that binds the atlases as an array, through three edits in a row on one text.
// A missing marker throws std::logic_error instead of returning a Result, since the input is the
// library's own program and not the caller's.
std::string terrain_bindless(std::uint32_t atlas_count) {
    // A count of 0 becomes 1, because the number is used both as the array's size and in the clamp
    // below. With 4 the clamp reads min(layer, 4u - 1u), so layer 9 samples atlas 3; with 0 or 1
    // every layer samples atlas 0.
    const std::string count = std::to_string(atlas_count == 0 ? 1 : atlas_count);
    // A group that holds a binding array may hold no uniform buffer: the
    // material group's blocks are read-only storage here.
    auto blocks = replace_within_section(terrain_program(), "// MATERIAL_BLOCKS_BEGIN", "// MATERIAL_BLOCKS_END",
                                         "var<uniform>", "var<storage, read>",
                                         "terrain shader must contain the material blocks begin marker",
                                         "terrain shader must contain the material blocks end marker");
    if (!blocks) throw std::logic_error(blocks.error().message());
    auto declaration = replace_section(
        std::move(*blocks), "// VT_ATLAS_DECLARATION_BEGIN", "// VT_ATLAS_DECLARATION_END",
        "@group(6) @binding(8) var vt_atlas: binding_array<texture_2d_array<f32>, " + count + ">;",
        "terrain shader must contain the VT atlas declaration begin marker",
        "terrain shader must contain the VT atlas declaration end marker");
    if (!declaration) throw std::logic_error(declaration.error().message());
    // Here `layer` selects the texture in the binding array, and the array layer within that
    // texture is fixed at 0. The explicit level 0.0 needs no derivatives, so the function may be
    // called from non-uniform control flow.
    auto sampling = replace_section(
        std::move(*declaration), "// VT_ATLAS_SAMPLE_BEGIN", "// VT_ATLAS_SAMPLE_END",
        "fn vt_sample_atlas(layer: u32, atlas_uv: vec2<f32>) -> vec3<f32> {\n"
        "    let index = min(layer, " + count + "u - 1u);\n"
        "    return textureSampleLevel(vt_atlas[index], vt_atlas_sampler, atlas_uv, 0, 0.0).rgb;\n"
        "}",
        "terrain shader must contain the VT atlas sample begin marker",
        "terrain shader must contain the VT atlas sample end marker");
    if (!sampling) throw std::logic_error(sampling.error().message());
    // The move is needed because `*sampling` is not a plain local name; without it the whole
    // program text would be copied.
    return std::move(*sampling);
}

// Cuts the depth section first, then the entry section, and leaves a one-line comment in place of
// each. Both marker pairs must be present: a program already cut fails at the depth begin marker.
Result<std::string> cut_aov_sections(std::string_view program) {
    auto depth = replace_section(std::string(program), "// TERRAIN_AOV_DEPTH_BEGIN", "// TERRAIN_AOV_DEPTH_END",
                                 "// AOV depth is source-isolated from ordinary beauty modules.",
                                 "terrain shader must contain the AOV depth begin marker",
                                 "terrain shader must contain the AOV depth end marker");
    // The first error is passed on as it is, and the second cut is not tried.
    if (!depth) return depth;
    return replace_section(std::move(*depth), "// TERRAIN_AOV_ENTRY_BEGIN", "// TERRAIN_AOV_ENTRY_END",
                           "// AOV entry is source-isolated from ordinary beauty modules.",
                           "terrain shader must contain the AOV entry begin marker",
                           "terrain shader must contain the AOV entry end marker");
}

std::string terrain_sky_source() {
    return assemble_paths({kDeterminismIncludePath, kHosekWilkieIncludePath, kSkyUpZPath, kAnalyticSkyPath, kSkyPath});
}

// The parts of terrain_sky_source in the same order, followed by the two atmosphere texts.
std::string terrain_voduza_sky_source() {
    return assemble_paths({kDeterminismIncludePath, kHosekWilkieIncludePath, kSkyUpZPath, kAnalyticSkyPath, kSkyPath,
                           kAtmosphereCorePath, kAtmosphereScatteringPath});
}

std::string terrain_sky_background_blit_source() {
    return assemble_paths({kDeterminismIncludePath, kBackgroundDisplayPath, kSkyBackgroundBlitPath});
}

std::string terrain_voduza_blit_source() {
    return assemble_paths({kDeterminismIncludePath, kTonemapPath, kBackgroundDisplayPath, kVoduzaBlitPath});
}

// The fog uniforms, atmosphere core and aerial table texts are also parts of terrain_program, so a
// change to one of them reaches both the fill and the terrain shading.
std::string terrain_aerial_table_fill_source() {
    return assemble_paths(
        {kDeterminismIncludePath, kAtmosphereCorePath, kFogUniformsPath, kAerialTablePath, kAerialTableFillPath});
}

std::string terrain_height_ao_source() {
    return assemble_paths({kDeterminismIncludePath, kHeightPageHashPath, kHeightPagesPath, kHeightfieldMarchPath,
                           kHeightfieldNearestHeightPath, kHeightAoPath});
}

// Differs from terrain_height_ao_source in the last part alone; a change to the shared height page
// or march texts affects both.
std::string terrain_sun_visibility_source() {
    return assemble_paths({kDeterminismIncludePath, kHeightPageHashPath, kHeightPagesPath, kHeightfieldMarchPath,
                           kHeightfieldNearestHeightPath, kSunVisibilityPath});
}

// Uses the same clipmap vertex text as terrain_program, so edits to it have to suit both modules.
std::string terrain_shadow_depth_source() {
    return assemble_paths(
        {kDeterminismIncludePath, kHeightPageHashPath, kHeightPagesPath, kClipmapVertexPath, kShadowDepthPath});
}

}  // namespace qv::shaders
