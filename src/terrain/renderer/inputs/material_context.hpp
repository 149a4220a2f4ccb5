// The frame's material context: the material set's GPU form, the four
// optional material maps and the detail normal map, the two per-frame
// shading blocks of the terrain program (TerrainShadingUniforms, 176 bytes,
// and OverlayUniforms, 128 bytes), the colour debug mode and the three
// shading tuning variables read from the environment on every frame.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "render/colormap/gpu/colormap_lut.hpp"
#include "foundation/core/error.hpp"
#include "render/material/material_set.hpp"
#include "render/material/gpu/gpu_material_set.hpp"
#include "terrain/params/terrain_params.hpp"
#include "terrain/renderer/base/program_blocks.hpp"
#include "terrain/renderer/scene/scene.hpp"

namespace qv::terrain::renderer {

// The settings' debug mode, or (when that is 0) ZK_COLOR_DEBUG_MODE parsed
// as a signed decimal (0 when unset or malformed).
struct ColorDebugModes {
    std::uint32_t environment = 0;
    std::uint32_t effective = 0;
};
ColorDebugModes color_debug_modes(std::uint32_t settings_debug_mode);

// The mode the shader sees: 100 to 113 and 40-42, 50-53 as they are, any
// other value read as signed and clamped to [0, 33].
float resolve_debug_mode(std::uint32_t effective);

// The shading tuning variables: ZK_ROUGHNESS_MULT (above 0.001, default 1),
// ZK_SPEC_AA_ENABLED (as given, default 1), ZK_SPECAA_SIGMA_SCALE (at least
// 0, default 1). Unparsable values give the defaults.
struct ShadingTuning {
    float roughness_mult = 1.0f;
    float spec_aa_enabled = 1.0f;
    float specaa_sigma_scale = 1.0f;
};
ShadingTuning read_shading_tuning();

// Layer centres (the set's, or the settings' when given; their count must
// match the set's layers), roughness and metallic per layer.
struct MaterialLayers {
    std::uint32_t count = 1;
    std::array<float, 4> centers{0, 0, 0, 0};
    std::array<float, 4> roughness{1, 1, 1, 1};
    std::array<float, 4> metallic{0, 0, 0, 0};
};
Result<MaterialLayers> material_layers(const render::material::MaterialSet& set, std::uint32_t gpu_layer_count,
                                       const std::array<float, 4>& gpu_centers,
                                       const terrain::params::TerrainParams& params);

ShadingBlock shading_block(const terrain::params::TerrainParams& params, const MaterialLayers& layers);
// The shading block's height-curve mode for a mode name: "pow" 1,
// "smoothstep" 2, "lut" 3, any other (the linear map) 0.
float height_curve_mode_index(std::string_view mode);
// Without an overlay layer: no colour map, blend mode 0. The first layer of
// the list decides: a colour ramp gives its domain, strength, offset and
// blend mode; a raster gives domain (0, 1), its strength, blend mode 1
// (Alpha) and the raster flag (params6.w). `mode` 1 marks offline HDR
// output.
OverlayBlock overlay_block(const terrain::params::TerrainParams& params, float resolved_debug_mode,
                           const ShadingTuning& tuning, bool coarse_ao_present, std::uint32_t mode);

struct PreparedMaterials {
    std::shared_ptr<const render::material::GpuMaterialSet> gpu;
    ViewedTexture albedo_map, normal_map, roughness_map, mask_map;
    gpu::Sampler map_sampler;
    std::optional<ViewedTexture> detail_normal;
    ShadingBlock shading{};
    SharedBuffer shading_buffer;  // "terrain.shading_buffer"
    OverlayBlock overlay{};
    SharedBuffer overlay_buffer;  // "terrain.overlay_buffer"
    // The first overlay layer's table (a colour ramp or a raster), else the
    // material texture's first layer ("terrain.fallback.colormap.view").
    gpu::TextureView colormap_view;
    std::shared_ptr<const render::colormap::ColormapLUT> colormap_table;  // kept alive while bound
};

// How a material map's bytes are read: as they stand (normals, roughness,
// masks) or sRGB-encoded colour that the sampler decodes to linear (albedo,
// as the virtual texture reads the same images).
enum class MapEncoding { Linear, Srgb };

// A material map from a file (PNG or JPEG; only a regular file, no larger
// than the device's 2D textures), or 1 x 1 of the fallback colour (bytes r,
// g, b, a) without a path.
Result<ViewedTexture> upload_material_map_texture(const TerrainScene& scene, const std::optional<std::string>& path,
                                                  std::array<std::uint8_t, 4> fallback, const std::string& label,
                                                  MapEncoding encoding = MapEncoding::Linear);

// The textures and samplers of the material context (the set's GPU form,
// the four maps, the detail normal map, the colour map's view), without
// its shading blocks: what a program reading the frame's materials binds.
// `own_set_copy`: the set's GPU form is built for this call alone instead
// of shared (a scene on another device than the shared form's).
Result<PreparedMaterials> prepare_material_textures(TerrainScene& scene, const render::material::MaterialSet& set,
                                                    const terrain::params::TerrainParams& params,
                                                    bool own_set_copy = false);
// `mode` 0 for one-shot frames, 1 for offline (HDR) accumulation.
Result<PreparedMaterials> prepare_material_context_with_mode(TerrainScene& scene, const render::material::MaterialSet& set,
                                                             const terrain::params::TerrainParams& params,
                                                             std::uint32_t mode);

}  // namespace qv::terrain::renderer
