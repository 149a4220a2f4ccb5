// The host side of the Scene's image-based-lighting family: its tier names,
// the report on its maps, and two small material checks evaluated on the
// CPU. The maps themselves are the IBL renderer's.
#pragma once

#include <array>
#include <string>

#include "foundation/core/error.hpp"
#include "render/ibl/quality.hpp"
#include "scene/settings/quality_level.hpp"

namespace qv::scene::settings {

// RuntimeError text of every IBL method that needs the renderer first.
Error ibl_not_enabled();

render::ibl::IBLQuality ibl_quality(QualityLevel level) noexcept;
QualityLevel ibl_quality_level(render::ibl::IBLQuality quality) noexcept;

// Which of the three maps exist.
struct IblMapsPresent {
    bool irradiance = false;
    bool specular = false;
    bool brdf = false;
};

// Irradiance cube, specular cube and BRDF table, from the tier's sizes (not
// the textures'): "128x128 (6 faces)", "256x256 (6 faces, 6 mips)", "512x512"
// at medium; "Not generated" for a map that does not exist.
std::array<std::string, 3> ibl_texture_info(render::ibl::IBLQuality quality, IblMapsPresent present);

// A rough stand-in for the split-sum table at (n.v, roughness), both clamped
// to [0, 1] with NaN kept: ((1 - n)^5 (1 - r), r n).
std::array<float, 2> sample_brdf_lut(float n_dot_v, float roughness) noexcept;

// Reflectance at normal incidence: the base colour for metals, 0.04 for
// dielectrics, mixed by metallic clamped to [0, 1]. The colour is not clamped.
std::array<float, 3> ibl_material_f0(float metallic, float r, float g, float b) noexcept;

}  // namespace qv::scene::settings
