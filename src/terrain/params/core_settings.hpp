// The core values of a terrain render's settings: output size, orbit camera,
// output transfer, surface colour and height-curve models, culling and
// shading paths, streaming budgets and the accumulation inputs; with the
// checks their decoder runs, each with its exact message.
//
// Texts checked against a keyword set (albedo_mode, height_curve_mode,
// culling, shading) are kept as the validated text; users compare them again.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "terrain/params/value_checks.hpp"

namespace qv::terrain::params {

inline constexpr std::size_t kHeightCurveLutSize = 256;
inline constexpr float kDefaultHueVariationStrength = 0.08f;
inline constexpr float kDefaultMaterialSlopeBias = 1.0f;
inline constexpr float kDefaultPrefetchHorizonMs = 100.0f;
inline constexpr std::uint64_t kDefaultVtUploadBudgetBytes = 16777216;

// The member initialisers are a valid set of values for native callers that
// build settings without a Python object; the decoder sets every field.
struct CoreSettings {
    std::array<std::uint32_t, 2> size_px{1, 1};
    float render_scale = 1.0f;
    float terrain_span = 1.0f;
    std::uint32_t msaa_samples = 1;
    float z_scale = 1.0f;
    foundation::math::Vec3 cam_target{0.0f, 0.0f, 0.0f};
    float cam_radius = 1.0f;
    float cam_phi_deg = 0.0f;
    float cam_theta_deg = 0.0f;
    float cam_gamma_deg = 0.0f;
    float fov_y_deg = 45.0f;
    F32Pair clip{0.1f, 1000.0f};
    float exposure = 1.0f;
    float gamma = 2.2f;
    std::string albedo_mode = "mix";
    float colormap_strength = 0.5f;
    float hue_variation_strength = kDefaultHueVariationStrength;
    float material_slope_bias = kDefaultMaterialSlopeBias;
    std::optional<std::vector<float>> material_layer_centers;
    std::optional<float> nodata_height_below;
    float ao_weight = 0.0f;
    std::string height_curve_mode = "linear";
    float height_curve_strength = 0.0f;
    float height_curve_power = 1.0f;
    float lambert_contrast = 0.0f;
    bool colormap_srgb = false;
    bool output_srgb_eotf = false;
    std::string camera_mode = "screen";
    std::string culling = "frustum";
    std::string shading = "forward";
    std::optional<std::string> vt_store;
    float prefetch_horizon_ms = kDefaultPrefetchHorizonMs;
    std::uint64_t vt_upload_budget_bytes = kDefaultVtUploadBudgetBytes;
    std::uint32_t debug_mode = 0;
    std::uint32_t aa_samples = 1;
    std::optional<std::uint64_t> aa_seed;
    std::optional<std::uint64_t> terrain_data_revision;
    // Present exactly in the "lut" height-curve mode; shared, never changed.
    std::shared_ptr<const std::vector<float>> height_curve_lut;
};

// "size_px must be a tuple of two integers, got {repr}".
Error size_px_type_error(std::string_view repr);
// Negative components fail with "size_px components must be non-negative";
// components above 4294967295 with "size_px components must be at most
// 4294967295" (rather than keeping their low 32 bits).
Result<std::array<std::uint32_t, 2>> size_px_from_components(std::int64_t width, std::int64_t height);

// "msaa_samples must be an integer >= 1": the count is no unsigned integer.
Error msaa_samples_type_error();
// In this order: msaa_samples one of 1, 2, 4, 8; render_scale, terrain_span
// and z_scale positive.
Result<void> check_core_scales(std::uint32_t msaa_samples, float render_scale, float terrain_span, float z_scale);

Result<void> check_cam_radius(float cam_radius);
Result<void> check_fov_y(float fov_y_deg);
// 0 < near < far.
Result<void> check_clip(const F32Pair& clip);
Result<void> check_gamma(float gamma);

// "albedo_mode must be a string".
Error albedo_mode_type_error();
// The mode is exactly "mix", "colormap" or "material" (checked first), the
// strength within [0, 1].
Result<void> check_albedo_mode_and_strength(std::string_view albedo_mode, float colormap_strength);

// "material_layer_centers must be a sequence of floats".
Error material_layer_centers_type_error();
// 1 to 4 values, each finite within [0, 1], strictly increasing.
Result<void> validate_material_layer_centers(std::span<const float> values);

// "height_curve_mode must be a string".
Error height_curve_mode_type_error();
// Exactly "linear", "pow", "smoothstep" or "lut".
Result<void> check_height_curve_mode(std::string_view mode);
Result<void> check_height_curve_power(float power);

// Exactly "none", "frustum" or "hzb_two_phase".
Result<void> check_culling(std::string_view culling);
// Exactly "forward" or "visibility".
Result<void> check_shading(std::string_view shading);
// Finite and >= 0 (negative zero included).
Result<void> check_prefetch_horizon_ms(float milliseconds);
Result<void> check_vt_upload_budget_bytes(std::uint64_t bytes);

// "terrain_data_revision must be a non-negative integer".
Error terrain_data_revision_type_error();
// "vidovez_frame_json must be a string".
Error vidovez_frame_json_type_error();

// "height_curve_lut must be convertible to a 1D float array".
Error height_curve_lut_type_error();
// 256 values, each finite within [0, 1]; the result is the shared table.
Result<std::shared_ptr<const std::vector<float>>> validate_height_curve_lut(std::vector<float> values);

// The clamps the decoder applies to values that never fail: hue variation
// into [0, 0.2], slope bias, ambient-occlusion weight, height-curve strength
// and Lambert contrast into [0, 1]; an accumulation sample count of 0 is 1.
void apply_core_clamps(CoreSettings& core) noexcept;

// A render needs a non-zero output: a zero width or height would give a
// non-finite projection and a zero-sized target. Renderers call this before
// any GPU work ("size_px must be non-zero to render, got (W, H)").
Result<void> check_render_size(const std::array<std::uint32_t, 2>& size_px);

}  // namespace qv::terrain::params
