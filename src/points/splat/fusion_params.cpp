/*
 * Maps the named options of a render to their numeric form and checks the ranges of the result.
 * The two steps are separate: fusion_params fails only on an unknown name and copies the numbers
 * unchecked, so its result must still pass FusionParams::validate before use. Validation stops at
 * the first failing check, which makes the order of the checks part of what a caller sees.
 */
#include "points/splat/fusion_params.hpp"

#include <array>
#include <cmath>
#include <string>

#include "foundation/util/message_values.hpp"
#include "foundation/util/number_text.hpp"

namespace qv::points::splat {
namespace {

// Several names may share an index, such as "ggx" and "cook_torrance_ggx" with 4, so the table
// maps names to indices and not back.
struct BrdfName {
    std::string_view name;
    std::uint32_t index;
};

// Short names and long names of the shading models; the refusal lists the
// long names only.
constexpr std::array<BrdfName, 14> kBrdfNames{{
    {"lambert", 0},
    {"phong", 1},
    {"blinn_phong", 2},
    {"oren_nayar", 3},
    {"ggx", 4},
    {"cook_torrance_ggx", 4},
    {"beckmann", 5},
    {"cook_torrance_beckmann", 5},
    {"disney", 6},
    {"disney_principled", 6},
    {"ashikhmin_shirley", 7},
    {"ward", 8},
    {"toon", 9},
    {"minnaert", 10},
}};

// Above the 10 that the name table reaches: indices 11 and 12 pass validation but can only be set
// directly in the parameters.
constexpr std::uint32_t kHighestModelIndex = 12;
// The refusal in validate spells this number out as text, so the two must change together; the
// same holds for the thread limit below.
constexpr std::uint32_t kMaximumPageCapacity = 65536;
// Every loader thread is started with the render, before the first page is
// asked for; a caller's count beyond any machine's use would only spawn
// threads until the system refuses one.
constexpr std::uint64_t kMaximumLoaderThreads = 256;

// The finiteness test is there for infinity, which would pass the comparison; a NaN fails either
// way.
bool finite_positive(float value) { return std::isfinite(value) && value > 0.0f; }
bool finite_non_negative(float value) { return std::isfinite(value) && value >= 0.0f; }

Result<void> refuse(std::string message) { return unexpected(Error::render(message)); }

}  // namespace

// An Upload error, whereas validate reports the same wording as a Render error.
Error lidar_radius_error(float radius) {
    return Error::upload("LiDAR sphelet radius must be finite and > 0, got " + foundation::util::plain_number(radius));
}

// Fields that have no argument keep the defaults of FusionParams: transmittance_epsilon,
// restir_defensive_floor and fog_phase_g.
Result<FusionParams> fusion_params(const FusionArguments& arguments) {
    FusionParams params;
    if (arguments.policy == "exact") {
        params.paging_policy = PagingPolicy::Exact;
    } else if (arguments.policy == "progressive") {
        params.paging_policy = PagingPolicy::Progressive;
    } else {
        return unexpected(Error::invalid_argument("unknown paging policy " + foundation::util::message_quoted(arguments.policy) +
                                                  "; expected 'exact' or 'progressive'"));
    }
    const BrdfName* model = nullptr;
    // The match is exact and case-sensitive, so "GGX" is not found. A null `model` after the loop
    // means an unknown name.
    for (const auto& entry : kBrdfNames) {
        if (entry.name == arguments.brdf) {
            model = &entry;
            break;
        }
    }
    if (model == nullptr) {
        return unexpected(Error::invalid_argument(
            "unknown brdf " + foundation::util::message_quoted(arguments.brdf) +
            "; expected lambert, phong, blinn_phong, oren_nayar, cook_torrance_ggx, cook_torrance_beckmann, disney, "
            "ashikhmin_shirley, ward, toon or minnaert"));
    }
    // Filled by position in the order of the GPU record, metallic before roughness, while
    // FusionArguments declares them the other way round. Both are floats, so a swap would compile
    // without complaint. The remaining fields stay zero.
    params.shading = ShadingParamsGPU{model->index, arguments.metallic, arguments.roughness, 0, 0, 0, 0, 0};
    params.loader_threads = arguments.loader_threads;
    params.kappa = arguments.kappa;
    params.lidar_radius = arguments.lidar_radius;
    params.lidar_opacity = arguments.lidar_opacity;
    params.ibl_occlusion_distance = arguments.ibl_occlusion_distance;
    params.sun_angular_radius_deg = arguments.sun_angular_radius_deg;
    params.splat_self_bias_sigmas = arguments.splat_self_bias_sigmas;
    params.lidar_self_bias_radii = arguments.lidar_self_bias_radii;
    params.fog_density = arguments.fog_density;
    params.fog_height_falloff = arguments.fog_height_falloff;
    params.page_capacity = arguments.page_capacity;
    params.splat_slots = arguments.splat_slots;
    params.point_slots = arguments.point_slots;
    params.lidar_surfels = arguments.lidar_surfels;
    params.terrain_smooth_normals = arguments.terrain_smooth_normals;
    return params;
}

// The range tests are written as the negation of the accepted range. A NaN makes every comparison
// false, so the negated form refuses it, where a test such as `x <= 0 || x > 1` would let it
// through.
Result<void> FusionParams::validate() const {
    using foundation::util::plain_number;
    if (!finite_positive(kappa)) return refuse("splat kappa must be finite and > 0, got " + plain_number(kappa));
    if (!finite_positive(lidar_radius)) {
        return refuse("LiDAR sphelet radius must be finite and > 0, got " + plain_number(lidar_radius));
    }
    // Zero is excluded and 1 included, so a fully opaque sphelet is valid.
    if (!(lidar_opacity > 0.0f && lidar_opacity <= 1.0f)) {
        return refuse("LiDAR opacity must be in (0, 1], got " + plain_number(lidar_opacity));
    }
    // Open at both ends: 0.001 passes, while 0 and 0.5 are refused.
    if (!(transmittance_epsilon > 0.0f && transmittance_epsilon < 0.5f)) {
        return refuse("transmittance epsilon must be in (0, 0.5), got " + plain_number(transmittance_epsilon));
    }
    if (!finite_positive(ibl_occlusion_distance)) return refuse("environment occlusion distance must be finite and > 0");
    if (!(sun_angular_radius_deg >= 0.0f && sun_angular_radius_deg <= 5.0f)) {
        return refuse("sun angular radius must be in [0, 5] degrees, got " + plain_number(sun_angular_radius_deg));
    }
    if (!(restir_defensive_floor > 0.0f && restir_defensive_floor <= 1.0f)) {
        return refuse("ReSTIR defensive floor must be in (0, 1], got " + plain_number(restir_defensive_floor));
    }
    // Zero is allowed here and means no bias, unlike the radius and kappa above.
    if (!finite_non_negative(splat_self_bias_sigmas) || !finite_non_negative(lidar_self_bias_radii)) {
        return refuse("self-shadow bias factors must be finite and >= 0");
    }
    if (shading.brdf > kHighestModelIndex) return refuse("unknown BRDF model index " + std::to_string(shading.brdf));
    // The falloff only has to be finite, so a negative value is accepted; the density may be zero
    // but not negative.
    if (!finite_non_negative(fog_density) || !std::isfinite(fog_height_falloff)) {
        return refuse("fog density must be finite and >= 0 with a finite height falloff");
    }
    if (page_capacity < 1 || page_capacity > kMaximumPageCapacity) {
        return refuse("page capacity must be in 1..=65536, got " + std::to_string(page_capacity));
    }
    if (loader_threads > kMaximumLoaderThreads) {
        return refuse("page loader threads must be at most 256, got " + std::to_string(loader_threads));
    }
    return {};
}

}  // namespace qv::points::splat
