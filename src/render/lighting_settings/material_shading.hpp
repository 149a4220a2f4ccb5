// The shading model (BRDF) of a material and its parameters (Python class
// MaterialShading), and the 32-byte record the lighting shaders read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/core/error.hpp"

namespace qv::render::lighting_settings {

// Codes shared with the shaders' BRDF_* constants (BRDF_LAMBERT 0 to
// BRDF_HAIR 12).
enum class BrdfModel : std::uint32_t {
    Lambert = 0,
    Phong = 1,
    BlinnPhong = 2,
    OrenNayar = 3,
    CookTorranceGgx = 4,
    CookTorranceBeckmann = 5,
    DisneyPrincipled = 6,
    AshikhminShirley = 7,
    Ward = 8,
    Toon = 9,
    Minnaert = 10,
    Subsurface = 11,
    Hair = 12,
};

// "Lambert", "BlinnPhong", ...: the printed form and the spelling accepted.
std::string_view brdf_model_name(BrdfModel model) noexcept;
// Exact names only: letter case matters and nothing is trimmed.
std::optional<BrdfModel> brdf_model_from_name(std::string_view name) noexcept;

struct ShadingParamsGPU {
    std::uint32_t brdf = static_cast<std::uint32_t>(BrdfModel::CookTorranceGgx);
    float metallic = 0.0f;
    float roughness = 0.5f;
    float sheen = 0.0f;
    float clearcoat = 0.0f;
    float subsurface = 0.0f;
    float anisotropy = 0.0f;
    std::uint32_t reserved = 0;
};
static_assert(sizeof(ShadingParamsGPU) == 32);

struct PyMaterialShading {
    std::string brdf = "CookTorranceGgx";
    float metallic = 0.0f;
    float roughness = 0.5f;
    float sheen = 0.0f;
    float clearcoat = 0.0f;
    float subsurface = 0.0f;
    float anisotropy = 0.0f;

    // The GPU record, or the first failed check: the model name, then
    // roughness, metallic, sheen, clearcoat and subsurface in [0, 1], then
    // anisotropy in [-1, 1]. NaN is outside every range.
    Result<ShadingParamsGPU> to_gpu() const;

    // The presets: the parameters not taken are 0; each result has passed
    // to_gpu.
    static Result<PyMaterialShading> lambert(float roughness);
    static Result<PyMaterialShading> phong(float roughness, float metallic);
    static Result<PyMaterialShading> disney(float roughness, float metallic, float sheen, float clearcoat,
                                                  float subsurface);
    static Result<PyMaterialShading> anisotropic(std::string brdf, float roughness, float anisotropy);
};

}  // namespace qv::render::lighting_settings
