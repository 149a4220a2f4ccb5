/*
 * Turns the settings a script writes, with the BRDF as text and the parameters as floats, into the
 * fixed record for the shaders, stopping at the first value that fails its check. One name table
 * serves the lookup in both directions, to_gpu does the checking, and the presets build a settings
 * object and pass it through to_gpu before handing it out. The fields stay writable, so a preset
 * edited later is checked again only at the next to_gpu call.
 */
#include "render/lighting_settings/material_shading.hpp"

#include <array>
#include <cmath>
#include <utility>

#include "foundation/util/number_text.hpp"

namespace qv::render::lighting_settings {

namespace {

struct BrdfName {
    BrdfModel model;
    std::string_view name;
};

// A model without an entry here prints as "Unknown" and cannot be chosen by name, so a new
// enumerator needs a row and a larger array size.
constexpr std::array<BrdfName, 13> kBrdfNames = {{
    {BrdfModel::Lambert, "Lambert"},
    {BrdfModel::Phong, "Phong"},
    {BrdfModel::BlinnPhong, "BlinnPhong"},
    {BrdfModel::OrenNayar, "OrenNayar"},
    {BrdfModel::CookTorranceGgx, "CookTorranceGgx"},
    {BrdfModel::CookTorranceBeckmann, "CookTorranceBeckmann"},
    {BrdfModel::DisneyPrincipled, "DisneyPrincipled"},
    {BrdfModel::AshikhminShirley, "AshikhminShirley"},
    {BrdfModel::Ward, "Ward"},
    {BrdfModel::Toon, "Toon"},
    {BrdfModel::Minnaert, "Minnaert"},
    {BrdfModel::Subsurface, "Subsurface"},
    {BrdfModel::Hair, "Hair"},
}};

// Written so that NaN fails: it is in no range.
bool in_range(float value, float low, float high) { return value >= low && value <= high; }

Error out_of_range(std::string_view what, float value) {
    return Error::render(std::string(what) + foundation::util::plain_number(value));
}

// The record is built only for its checks and then dropped; the caller gets the settings back, or
// the error that to_gpu gave.
Result<PyMaterialShading> checked(PyMaterialShading shading) {
    QV_TRY(shading.to_gpu());
    return shading;
}

}  // namespace

std::string_view brdf_model_name(BrdfModel model) noexcept {
    for (const auto& entry : kBrdfNames)
        if (entry.model == model) return entry.name;
    // Reached by a value cast from an integer that matches no entry. The text does not convert
    // back: brdf_model_from_name refuses it.
    return "Unknown";
}

std::optional<BrdfModel> brdf_model_from_name(std::string_view name) noexcept {
    for (const auto& entry : kBrdfNames)
        if (entry.name == name) return entry.model;
    return std::nullopt;
}

Result<ShadingParamsGPU> PyMaterialShading::to_gpu() const {
    const auto model = brdf_model_from_name(brdf);
    if (!model) return unexpected(Error::render("Unknown BRDF model: " + brdf));
    if (!in_range(roughness, 0.0f, 1.0f))
        return unexpected(out_of_range("roughness must be in [0,1], got ", roughness));
    if (!in_range(metallic, 0.0f, 1.0f)) return unexpected(out_of_range("metallic must be in [0,1], got ", metallic));
    if (!in_range(sheen, 0.0f, 1.0f)) return unexpected(out_of_range("sheen must be in [0,1], got ", sheen));
    if (!in_range(clearcoat, 0.0f, 1.0f))
        return unexpected(out_of_range("clearcoat must be in [0,1], got ", clearcoat));
    if (!in_range(subsurface, 0.0f, 1.0f))
        return unexpected(out_of_range("subsurface must be in [0,1], got ", subsurface));
    // One comparison covers both signs. It is negated because NaN compares false: written as fabs
    // > 1 it would let NaN through.
    if (!(std::fabs(anisotropy) <= 1.0f))
        return unexpected(out_of_range("anisotropy must be in [-1,1], got ", anisotropy));

    ShadingParamsGPU record;
    // The enumerator's value is the shader code, so "Ward" is stored as 8. The reserved word keeps
    // its 0.
    record.brdf = static_cast<std::uint32_t>(*model);
    record.metallic = metallic;
    record.roughness = roughness;
    record.sheen = sheen;
    record.clearcoat = clearcoat;
    record.subsurface = subsurface;
    record.anisotropy = anisotropy;
    return record;
}

Result<PyMaterialShading> PyMaterialShading::lambert(float roughness) {
    // The braces follow the field order, metallic before roughness, while the presets take
    // roughness first. Both are floats, so a swap would compile unnoticed.
    return checked({"Lambert", 0.0f, roughness, 0.0f, 0.0f, 0.0f, 0.0f});
}

Result<PyMaterialShading> PyMaterialShading::phong(float roughness, float metallic) {
    return checked({"Phong", metallic, roughness, 0.0f, 0.0f, 0.0f, 0.0f});
}

Result<PyMaterialShading> PyMaterialShading::disney(float roughness, float metallic, float sheen,
                                                          float clearcoat, float subsurface) {
    return checked({"DisneyPrincipled", metallic, roughness, sheen, clearcoat, subsurface, 0.0f});
}

// The one preset whose model name comes from the caller, so it can also fail on an unknown name.
Result<PyMaterialShading> PyMaterialShading::anisotropic(std::string brdf, float roughness, float anisotropy) {
    return checked({std::move(brdf), 0.0f, roughness, 0.0f, 0.0f, 0.0f, anisotropy});
}

}  // namespace qv::render::lighting_settings
