#include "terrain/params/core_settings.hpp"

#include <cmath>
#include <limits>

namespace qv::terrain::params {

namespace {

Unexpected<Error> core_refusal(std::string message) { return unexpected(Error::invalid_argument(message)); }

}  // namespace

Error size_px_type_error(std::string_view repr) {
    return Error::invalid_argument("size_px must be a tuple of two integers, got " + std::string(repr));
}

Result<std::array<std::uint32_t, 2>> size_px_from_components(std::int64_t width, std::int64_t height) {
    if (width < 0 || height < 0) return core_refusal("size_px components must be non-negative");
    constexpr std::int64_t kMax = std::numeric_limits<std::uint32_t>::max();
    if (width > kMax || height > kMax) return core_refusal("size_px components must be at most 4294967295");
    return std::array<std::uint32_t, 2>{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

Error msaa_samples_type_error() { return Error::invalid_argument("msaa_samples must be an integer >= 1"); }

Result<void> check_core_scales(std::uint32_t msaa_samples, float render_scale, float terrain_span, float z_scale) {
    if (msaa_samples != 1 && msaa_samples != 2 && msaa_samples != 4 && msaa_samples != 8)
        return core_refusal("msaa_samples must be one of 1, 2, 4, or 8");
    if (render_scale <= 0.0f) return core_refusal("render_scale must be positive");
    if (terrain_span <= 0.0f) return core_refusal("terrain_span must be positive");
    if (z_scale <= 0.0f) return core_refusal("z_scale must be positive");
    return {};
}

Result<void> check_cam_radius(float cam_radius) {
    if (cam_radius <= 0.0f) return core_refusal("cam_radius must be positive");
    return {};
}

Result<void> check_fov_y(float fov_y_deg) {
    if (fov_y_deg < 0.0f || fov_y_deg > 180.0f) return core_refusal("fov_y_deg must be within [0, 180]");
    return {};
}

Result<void> check_clip(const F32Pair& clip) {
    if (clip[0] <= 0.0f || clip[0] >= clip[1]) return core_refusal("clip tuple must satisfy near > 0 and near < far");
    return {};
}

Result<void> check_gamma(float gamma) {
    if (gamma <= 0.0f) return core_refusal("gamma must be positive");
    return {};
}

Error albedo_mode_type_error() { return Error::invalid_argument("albedo_mode must be a string"); }

Result<void> check_albedo_mode_and_strength(std::string_view albedo_mode, float colormap_strength) {
    if (albedo_mode != "mix" && albedo_mode != "colormap" && albedo_mode != "material")
        return core_refusal("albedo_mode '" + std::string(albedo_mode) + "' is not supported");
    if (colormap_strength < 0.0f || colormap_strength > 1.0f)
        return core_refusal("colormap_strength must be between 0 and 1");
    return {};
}

Error material_layer_centers_type_error() {
    return Error::invalid_argument("material_layer_centers must be a sequence of floats");
}

Result<void> validate_material_layer_centers(std::span<const float> values) {
    if (values.empty() || values.size() > 4) return core_refusal("material_layer_centers must hold 1 to 4 values");
    for (const float v : values) {
        if (!std::isfinite(v) || v < 0.0f || v > 1.0f)
            return core_refusal("material_layer_centers values must be finite and within [0, 1]");
    }
    for (std::size_t i = 0; i + 1 < values.size(); ++i) {
        if (!(values[i] < values[i + 1])) return core_refusal("material_layer_centers must be strictly increasing");
    }
    return {};
}

Error height_curve_mode_type_error() { return Error::invalid_argument("height_curve_mode must be a string"); }

Result<void> check_height_curve_mode(std::string_view mode) {
    if (mode == "linear" || mode == "pow" || mode == "smoothstep" || mode == "lut") return {};
    return core_refusal(R"(height_curve_mode must be one of ["linear", "pow", "smoothstep", "lut"], got )" +
                        std::string(mode));
}

Result<void> check_height_curve_power(float power) {
    if (power <= 0.0f) return core_refusal("height_curve_power must be greater than zero");
    return {};
}

Result<void> check_culling(std::string_view culling) {
    if (culling == "none" || culling == "frustum" || culling == "hzb_two_phase") return {};
    return core_refusal("culling must be one of 'none', 'frustum', or 'hzb_two_phase'");
}

Result<void> check_shading(std::string_view shading) {
    if (shading == "forward" || shading == "visibility") return {};
    return core_refusal("shading must be one of 'forward' or 'visibility'");
}

Result<void> check_prefetch_horizon_ms(float milliseconds) {
    if (!std::isfinite(milliseconds) || milliseconds < 0.0f)
        return core_refusal("prefetch_horizon_ms must be finite and >= 0");
    return {};
}

Result<void> check_vt_upload_budget_bytes(std::uint64_t bytes) {
    if (bytes == 0) return core_refusal("vt_upload_budget_bytes must be greater than zero");
    return {};
}

Error terrain_data_revision_type_error() {
    return Error::invalid_argument("terrain_data_revision must be a non-negative integer");
}

Error vidovez_frame_json_type_error() { return Error::invalid_argument("vidovez_frame_json must be a string"); }

Error height_curve_lut_type_error() {
    return Error::invalid_argument("height_curve_lut must be convertible to a 1D float array");
}

Result<std::shared_ptr<const std::vector<float>>> validate_height_curve_lut(std::vector<float> values) {
    if (values.size() != kHeightCurveLutSize)
        return core_refusal("height_curve_lut must have length 256 when height_curve_mode='lut'");
    for (const float v : values) {
        if (!std::isfinite(v) || v < 0.0f || v > 1.0f)
            return core_refusal("height_curve_lut values must be finite floats within [0, 1]");
    }
    return std::make_shared<const std::vector<float>>(std::move(values));
}

void apply_core_clamps(CoreSettings& core) noexcept {
    core.hue_variation_strength = clamp_f32(core.hue_variation_strength, 0.0f, 0.2f);
    core.material_slope_bias = clamp_f32(core.material_slope_bias, 0.0f, 1.0f);
    core.ao_weight = clamp_f32(core.ao_weight, 0.0f, 1.0f);
    core.height_curve_strength = clamp_f32(core.height_curve_strength, 0.0f, 1.0f);
    core.lambert_contrast = clamp_f32(core.lambert_contrast, 0.0f, 1.0f);
    if (core.aa_samples == 0) core.aa_samples = 1;
}

Result<void> check_render_size(const std::array<std::uint32_t, 2>& size_px) {
    if (size_px[0] == 0 || size_px[1] == 0)
        return core_refusal("size_px must be non-zero to render, got (" + std::to_string(size_px[0]) + ", " +
                            std::to_string(size_px[1]) + ")");
    return {};
}

}  // namespace qv::terrain::params
