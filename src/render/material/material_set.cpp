/*
 * Makes material sets and prints them. Both factories check the shared scalars first and return
 * the error before any layer exists; they then turn each layer's parameters into a record through
 * set_layer. Records and texture slots go to the private constructor index for index, so the two
 * vectors must stay the same length. The constructor also creates the cell for the GPU form, which
 * copies of the set then share.
 */
#include "render/material/material_set.hpp"

#include <cmath>
#include <cstdio>

#include "render/material/material_dir.hpp"

namespace qv::render::material {

namespace {

struct DefaultLayer {
    const char* file_name;
    std::array<float, 4> base_color;
    float roughness;
    float normal_factor;  // times the set's normal_strength
};

// Row order is layer order: a row's index here is its index in both materials() and
// texture_paths(), so moving a row moves its colour and its image together.
constexpr DefaultLayer kTerrainDefaultLayers[] = {
    {"rock_albedo.png", {0.28f, 0.26f, 0.24f, 1.0f}, 0.5f, 1.5f},
    {"grass_albedo.png", {0.18f, 0.38f, 0.10f, 1.0f}, 0.85f, 0.8f},
    {"dirt_albedo.png", {0.35f, 0.25f, 0.15f, 1.0f}, 0.5f, 1.2f},
    {"snow_albedo.png", {0.95f, 0.97f, 1.0f, 1.0f}, 0.25f, 0.3f},
};

// The fields every layer of a set has in common.
PbrMaterial set_layer(std::array<float, 4> base_color, float metallic, float roughness, float normal_scale) {
    // The padding words keep their default zeros, so the bytes of two layers differ only where a
    // field set here differs.
    PbrMaterial layer;
    layer.base_color = base_color;
    layer.metallic = metallic;
    layer.roughness = roughness;
    layer.normal_scale = normal_scale;
    layer.occlusion_strength = 1.0f;
    layer.emissive = {0.0f, 0.0f, 0.0f};
    layer.alpha_cutoff = 0.5f;
    layer.texture_flags = 0;
    return layer;
}

// NaN fails both comparisons and so counts as outside, unlike in validate_common_inputs, where it
// passes.
bool within(float value, float low, float high) { return value >= low && value <= high; }

// One decimal; non-finite values as "NaN", "inf" and "-inf".
std::string one_decimal(float value) {
    // Handled before snprintf, whose spelling of NaN varies between C libraries.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    // The largest float has 39 digits before the point; with sign, point, one decimal and
    // terminator that is 43 characters, so 64 never truncates.
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(value));
    return text;
}

}  // namespace

MaterialSet::MaterialSet(std::vector<PbrMaterial> materials, std::vector<std::optional<std::string>> texture_paths,
                         float triplanar_scale, float normal_strength, float blend_sharpness)
    : materials_(std::move(materials)),
      texture_paths_(std::move(texture_paths)),
      gpu_cell_(std::make_shared<GpuMaterialCell>()),
      triplanar_scale_(triplanar_scale),
      normal_strength_(normal_strength),
      blend_sharpness_(blend_sharpness) {}

Result<void> validate_common_inputs(float triplanar_scale, float normal_strength, float blend_sharpness) {
    // There is no upper bound, so +inf passes. Negative zero compares equal to 0: refused here and
    // for blend_sharpness, accepted for normal_strength.
    if (triplanar_scale <= 0.0f) return unexpected(Error::invalid_argument("triplanar_scale must be > 0"));
    if (normal_strength < 0.0f) return unexpected(Error::invalid_argument("normal_strength must be >= 0"));
    if (blend_sharpness <= 0.0f) return unexpected(Error::invalid_argument("blend_sharpness must be > 0"));
    return {};
}

Result<MaterialSet> MaterialSet::terrain_default(float triplanar_scale, float normal_strength,
                                                       float blend_sharpness) {
    if (auto valid = validate_common_inputs(triplanar_scale, normal_strength, blend_sharpness); !valid)
        return unexpected(std::move(valid).error());
    std::vector<PbrMaterial> materials;
    std::vector<std::optional<std::string>> textures;
    for (const DefaultLayer& layer : kTerrainDefaultLayers) {
        // fmax: a NaN product gives 0.
        const float normal_scale = std::fmax(layer.normal_factor * normal_strength, 0.0f);
        // With normal_strength 2, rock gets 1.5 * 2 = 3.0 and snow 0.3 * 2 = 0.6.
        materials.push_back(set_layer(layer.base_color, 0.0f, layer.roughness, normal_scale));
        // A missing file still pushes an empty slot; skipping it would shift the later images onto
        // the wrong layers.
        textures.push_back(resolve_default_texture(layer.file_name));
    }
    return MaterialSet(std::move(materials), std::move(textures), triplanar_scale, normal_strength, blend_sharpness);
}

Result<MaterialSet> MaterialSet::custom(std::array<float, 3> base_color, float metallic, float roughness,
                                              float triplanar_scale, float normal_strength, float blend_sharpness) {
    if (auto valid = validate_common_inputs(triplanar_scale, normal_strength, blend_sharpness); !valid)
        return unexpected(std::move(valid).error());
    if (!within(metallic, 0.0f, 1.0f)) return unexpected(Error::invalid_argument("metallic must be in [0, 1]"));
    if (!within(roughness, 0.04f, 1.0f)) return unexpected(Error::invalid_argument("roughness must be in [0.04, 1.0]"));
    // The range check has already run on the raw metallic value, so 1.2 is refused rather than
    // snapped. The comparison is strict: 0.5 becomes 0 and 0.51 becomes 1. fmax turns a NaN
    // normal_strength, which the shared checks let through, into 0 for the record.
    const PbrMaterial layer = set_layer({base_color[0], base_color[1], base_color[2], 1.0f},
                                        metallic > 0.5f ? 1.0f : 0.0f, roughness, std::fmax(normal_strength, 0.0f));
    return MaterialSet({layer}, {std::nullopt}, triplanar_scale, normal_strength, blend_sharpness);
}

std::string MaterialSet::repr() const {
    return "MaterialSet(materials=" + std::to_string(materials_.size()) +
           ", triplanar_scale=" + one_decimal(triplanar_scale_) + ", normal_strength=" + one_decimal(normal_strength_) +
           ", blend_sharpness=" + one_decimal(blend_sharpness_) + ")";
}

}  // namespace qv::render::material
