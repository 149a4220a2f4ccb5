// The numeric and switch parameters of a fused splat, LiDAR and terrain
// render, the mapping of its two named options, and their validation.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"

namespace qv::points::splat {

// Copied byte for byte into the fused uniform record, so this is a GPU
// layout: eight little-endian 4-byte fields.
struct ShadingParamsGPU {
    std::uint32_t brdf = 0;
    float metallic = 0.0f;
    float roughness = 0.0f;
    float sheen = 0.0f;
    float clearcoat = 0.0f;
    float subsurface = 0.0f;
    float anisotropy = 0.0f;
    float _pad = 0.0f;
};
static_assert(sizeof(ShadingParamsGPU) == 32, "ShadingParamsGPU is a 32-byte GPU record");

enum class PagingPolicy : std::uint8_t { Exact, Progressive };

struct FusionParams {
    ShadingParamsGPU shading{};
    std::uint64_t loader_threads = 2;
    float kappa = 4.0f;
    float lidar_radius = 0.2f;
    float lidar_opacity = 1.0f;
    float transmittance_epsilon = 0.001f;
    float ibl_occlusion_distance = 12.0f;
    float sun_angular_radius_deg = 0.2665f;
    float restir_defensive_floor = 0.25f;
    float splat_self_bias_sigmas = 2.0f;
    float lidar_self_bias_radii = 1.0f;
    float fog_density = 0.0f;
    float fog_height_falloff = 0.0f;
    float fog_phase_g = 0.0f;
    std::uint32_t page_capacity = 4096;
    std::uint32_t splat_slots = 96;
    std::uint32_t point_slots = 96;
    bool lidar_surfels = true;
    bool terrain_smooth_normals = true;
    PagingPolicy paging_policy = PagingPolicy::Exact;

    // The first failing check as a Render error.
    Result<void> validate() const;
};

// The keyword values of a fused render, already converted to their native
// types; the two texts are mapped by name here.
struct FusionArguments {
    bool terrain_smooth_normals = true;
    bool lidar_surfels = true;
    std::string_view brdf = "lambert";
    std::uint32_t page_capacity = 4096;
    float kappa = 4.0f;
    float lidar_radius = 0.2f;
    float lidar_opacity = 1.0f;
    float ibl_occlusion_distance = 12.0f;
    float sun_angular_radius_deg = 0.2665f;
    float splat_self_bias_sigmas = 2.0f;
    float lidar_self_bias_radii = 1.0f;
    float roughness = 0.6f;
    float metallic = 0.0f;
    float fog_density = 0.0f;
    float fog_height_falloff = 0.0f;
    std::uint32_t splat_slots = 96;
    std::uint32_t point_slots = 96;
    std::string_view policy = "exact";
    std::uint64_t loader_threads = 2;
};

// Checks the names only (policy first, then the BRDF); an unknown name is
// an InvalidArgument error. Numeric ranges are left to `validate`.
Result<FusionParams> fusion_params(const FusionArguments& arguments);

// The sphelet radius refusal shared by the parameters and the page loader.
Error lidar_radius_error(float radius);

}  // namespace qv::points::splat
