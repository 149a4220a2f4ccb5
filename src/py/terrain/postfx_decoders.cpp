// Tone mapping, auxiliary outputs, screen-space effects, depth of field,
// motion blur, lens effects and denoising: each read in its own order, none
// refusing a value.
#include "py/terrain/attribute_reading.hpp"
#include "py/terrain/decoders.hpp"

namespace qv::py::terrain {

namespace {

// A tilt angle given in degrees, kept in radians.
LenientField<tp::DofSettingsNative> dof_tilt(const char* name, float tp::DofSettingsNative::*member) {
    return {name, [member](tp::DofSettingsNative& dof, const pyb::handle& v) {
                dof.*member = tp::tilt_degrees_to_radians(interpreter_f32(v));
            }};
}

}  // namespace

tp::TonemapSettingsNative parse_tonemap_settings(const pyb::handle& params) {
    using T = tp::TonemapSettingsNative;
    return read_lenient_section<T>(
        params, "tonemap",
        {lenient_keyword("operator", &T::tonemap_operator, &tp::tonemap_operator_from_text),
         lenient_f32("white_point", &T::white_point), lenient_bool("lut_enabled", &T::lut_enabled),
         lenient_optional_text("lut_path", &T::lut_path), lenient_f32("lut_strength", &T::lut_strength),
         lenient_bool("white_balance_enabled", &T::white_balance_enabled),
         lenient_f32("temperature", &T::temperature), lenient_f32("tint", &T::tint)});
}

tp::AovSettingsNative parse_aov_settings(const pyb::handle& params) {
    using A = tp::AovSettingsNative;
    return read_lenient_section<A>(params, "aov",
                                   {lenient_bool("enabled", &A::enabled), lenient_bool("albedo", &A::albedo),
                                    lenient_bool("normal", &A::normal), lenient_bool("depth", &A::depth),
                                    lenient_bool("source_id", &A::source_id),
                                    lenient_optional_text("output_dir", &A::output_dir),
                                    lenient_text("format", &A::format)});
}

tp::ScreenSpaceSettingsNative parse_screen_space_settings(const pyb::handle& params) {
    using S = tp::ScreenSpaceSettingsNative;
    S out = read_lenient_section<S>(
        params, "screen_space",
        {lenient_bool("ssao_enabled", &S::ssao_enabled), lenient_bool("ssgi_enabled", &S::ssgi_enabled),
         lenient_bool("ssr_enabled", &S::ssr_enabled), lenient_bool("taa_enabled", &S::taa_enabled),
         lenient_bool("enabled", &S::enabled), lenient_f32("ssao_radius", &S::ssao_radius),
         lenient_f32("ssao_intensity", &S::ssao_intensity), lenient_f32("ssgi_intensity", &S::ssgi_intensity),
         lenient_f32("ssr_intensity", &S::ssr_intensity), lenient_f32("temporal_alpha", &S::temporal_alpha)});
    tp::derive_screen_space_enabled(out);
    return out;
}

tp::DofSettingsNative parse_dof_settings(const pyb::handle& params) {
    using D = tp::DofSettingsNative;
    return read_lenient_section<D>(
        params, "dof",
        {lenient_keyword("method", &D::method, &tp::dof_method_from_text),
         lenient_keyword("quality", &D::quality, &tp::dof_quality_from_text), dof_tilt("tilt_pitch", &D::tilt_pitch),
         dof_tilt("tilt_yaw", &D::tilt_yaw), lenient_bool("enabled", &D::enabled), lenient_f32("f_stop", &D::f_stop),
         lenient_f32("focus_distance", &D::focus_distance), lenient_f32("focal_length", &D::focal_length),
         lenient_bool("show_coc", &D::show_coc), lenient_u32("debug_mode", &D::debug_mode)});
}

tp::MotionBlurSettingsNative parse_motion_blur_settings(const pyb::handle& params) {
    using M = tp::MotionBlurSettingsNative;
    const LenientField<M> seed{"seed", [](M& m, const pyb::handle& v) { m.seed = u64_index_argument(v, "seed"); }};
    return read_lenient_section<M>(
        params, "motion_blur",
        {seed, lenient_bool("enabled", &M::enabled), lenient_u32("samples", &M::samples),
         lenient_f32("shutter_open", &M::shutter_open), lenient_f32("shutter_close", &M::shutter_close),
         lenient_f32("cam_phi_delta", &M::cam_phi_delta), lenient_f32("cam_theta_delta", &M::cam_theta_delta),
         lenient_f32("cam_radius_delta", &M::cam_radius_delta)});
}

tp::LensEffectsSettingsNative parse_lens_effects_settings(const pyb::handle& params) {
    using L = tp::LensEffectsSettingsNative;
    return read_lenient_section<L>(params, "lens_effects",
                                   {lenient_bool("enabled", &L::enabled), lenient_f32("distortion", &L::distortion),
                                    lenient_f32("chromatic_aberration", &L::chromatic_aberration),
                                    lenient_f32("vignette_strength", &L::vignette_strength),
                                    lenient_f32("vignette_radius", &L::vignette_radius),
                                    lenient_f32("vignette_softness", &L::vignette_softness)});
}

tp::DenoiseSettingsNative parse_denoise_settings(const pyb::handle& params) {
    using D = tp::DenoiseSettingsNative;
    return read_lenient_section<D>(params, "denoise",
                                   {lenient_keyword("method", &D::method, &tp::denoise_method_from_text),
                                    lenient_bool("enabled", &D::enabled), lenient_u32("iterations", &D::iterations),
                                    lenient_f32("sigma_color", &D::sigma_color),
                                    lenient_f32("sigma_normal", &D::sigma_normal),
                                    lenient_f32("sigma_depth", &D::sigma_depth),
                                    lenient_f32("edge_stopping", &D::edge_stopping)});
}

}  // namespace qv::py::terrain
