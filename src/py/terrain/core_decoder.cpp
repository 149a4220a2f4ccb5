// The core values, read from the settings object's top-level attributes.
#include "py/terrain/attribute_reading.hpp"
#include "py/terrain/decoders.hpp"

namespace qv::py::terrain {

namespace {

std::array<std::uint32_t, 2> core_size_px(const pyb::handle& value) {
    std::array<std::int64_t, 2> components{};
    const bool converted = lenient_try([&] {
        components = pair_argument<std::int64_t>(value, "size_px",
                                               [](const pyb::handle& v) { return i64_index_argument(v, "size_px"); });
    });
    if (!converted) refuse(tp::size_px_type_error(pyb::repr(value).cast<std::string>()));
    return checked(tp::size_px_from_components(components[0], components[1]));
}

std::uint32_t core_msaa_samples(const pyb::handle& value) {
    std::uint32_t samples = 0;
    if (!lenient_try([&] { samples = u32_index_argument(value, "msaa_samples"); })) refuse(tp::msaa_samples_type_error());
    return samples;
}

// A required text whose wrong type is the given refusal.
std::string core_text(const pyb::handle& value, const char* name, const Error& not_text) {
    if (!PyUnicode_Check(value.ptr())) refuse(not_text);
    return text_argument(value, name);
}

// An optional finite float: absent keeps the default, a present value (None
// included) must convert.
void core_optional_finite(const pyb::handle& params, const char* name, float& target) {
    if (const auto value = read_optional(params, name)) target = to_finite_f32(*value, name);
}

// A text of the lenient mode: the default unless the value is a str.
void core_lenient_text(const pyb::handle& params, const char* name, std::string& target) {
    if (const auto value = read_optional_none(params, name); value && PyUnicode_Check(value->ptr()))
        lenient_try([&] { target = text_argument(*value, name); });
}

std::optional<std::string> core_vt_store(const pyb::handle& params) {
    const auto value = read_optional_none(params, "vt_store");
    if (!value) return std::nullopt;
    pyb::object path = *value;
    const char* name = "vt_store";
    std::optional<std::string> text;
    lenient_try([&] {
        if (!PyUnicode_Check(value->ptr())) {
            path = read_required(*value, "path");
            name = "vt_store.path";
        }
        text = text_argument(path, name);
    });
    // Whatever the mode, a path the operating system would cut short at a
    // null character (and so open another file) is refused.
    if (text) return text_path_argument(path, name);
    return text;
}

}  // namespace

CoreDecoding parse_core_params(const pyb::handle& params) {
    CoreDecoding out;
    tp::CoreSettings& core = out.core;

    core.size_px = core_size_px(read_required(params, "size_px"));
    core.render_scale = to_finite_f32(read_required(params, "render_scale"), "render_scale");
    core.terrain_span = to_finite_f32(read_required(params, "terrain_span"), "terrain_span");
    core.msaa_samples = core_msaa_samples(read_required(params, "msaa_samples"));
    core.z_scale = to_finite_f32(read_required(params, "z_scale"), "z_scale");
    checked(tp::check_core_scales(core.msaa_samples, core.render_scale, core.terrain_span, core.z_scale));

    core.cam_target = list_to_vec3(read_required(params, "cam_target"), "cam_target");
    core.cam_radius = to_finite_f32(read_required(params, "cam_radius"), "cam_radius");
    core.cam_phi_deg = to_finite_f32(read_required(params, "cam_phi_deg"), "cam_phi_deg");
    core.cam_theta_deg = to_finite_f32(read_required(params, "cam_theta_deg"), "cam_theta_deg");
    checked(tp::check_cam_radius(core.cam_radius));
    {
        const pyb::object gamma_deg = read_required(params, "cam_gamma_deg");
        if (!lenient_try([&] { core.cam_gamma_deg = interpreter_f32(gamma_deg); }))
            refuse(tp::float_value_error("cam_gamma_deg"));
    }
    core.fov_y_deg = to_finite_f32(read_required(params, "fov_y_deg"), "fov_y_deg");
    checked(tp::check_fov_y(core.fov_y_deg));
    core.clip = tuple_to_f32_pair(read_required(params, "clip"), "clip");
    checked(tp::check_clip(core.clip));
    core.exposure = to_finite_f32(read_required(params, "exposure"), "exposure");
    core.gamma = to_finite_f32(read_required(params, "gamma"), "gamma");
    checked(tp::check_gamma(core.gamma));

    core.albedo_mode = core_text(read_required(params, "albedo_mode"), "albedo_mode", tp::albedo_mode_type_error());
    core.colormap_strength = to_finite_f32(read_required(params, "colormap_strength"), "colormap_strength");
    checked(tp::check_albedo_mode_and_strength(core.albedo_mode, core.colormap_strength));
    core_optional_finite(params, "hue_variation_strength", core.hue_variation_strength);
    core_optional_finite(params, "material_slope_bias", core.material_slope_bias);

    if (const auto centers = read_optional_none(params, "material_layer_centers")) {
        std::vector<float> values;
        if (!lenient_try([&] { values = interpreter_f32_list(*centers, "material_layer_centers"); }))
            refuse(tp::material_layer_centers_type_error());
        checked(tp::validate_material_layer_centers(values));
        core.material_layer_centers = std::move(values);
    }
    if (const auto nodata = read_optional_none(params, "nodata_height_below"))
        core.nodata_height_below = to_finite_f32(*nodata, "nodata_height_below");
    if (const auto ao = read_optional_none(params, "ao_weight"))
        lenient_try([&] { core.ao_weight = interpreter_f32(*ao); });

    core.height_curve_mode = core_text(read_required(params, "height_curve_mode"), "height_curve_mode",
                                      tp::height_curve_mode_type_error());
    checked(tp::check_height_curve_mode(core.height_curve_mode));
    core.height_curve_strength = to_finite_f32(read_required(params, "height_curve_strength"), "height_curve_strength");
    core.height_curve_power = to_finite_f32(read_required(params, "height_curve_power"), "height_curve_power");
    checked(tp::check_height_curve_power(core.height_curve_power));

    read_lenient_fields<tp::CoreSettings>(params, core,
                                          {lenient_f32("lambert_contrast", &tp::CoreSettings::lambert_contrast),
                                           lenient_bool("colormap_srgb", &tp::CoreSettings::colormap_srgb),
                                           lenient_bool("output_srgb_eotf", &tp::CoreSettings::output_srgb_eotf)});
    core_lenient_text(params, "camera_mode", core.camera_mode);
    core_lenient_text(params, "culling", core.culling);
    checked(tp::check_culling(core.culling));
    core_lenient_text(params, "shading", core.shading);
    checked(tp::check_shading(core.shading));
    core.vt_store = core_vt_store(params);

    read_lenient_fields<tp::CoreSettings>(params, core,
                                          {lenient_f32("prefetch_horizon_ms", &tp::CoreSettings::prefetch_horizon_ms)});
    checked(tp::check_prefetch_horizon_ms(core.prefetch_horizon_ms));
    if (const auto budget = read_optional_none(params, "vt_upload_budget_bytes")) {
        if (lenient_try([&] { core.vt_upload_budget_bytes = u64_index_argument(*budget, "vt_upload_budget_bytes"); }))
            checked(tp::check_vt_upload_budget_bytes(core.vt_upload_budget_bytes));
    }
    read_lenient_fields<tp::CoreSettings>(params, core,
                                          {lenient_u32("debug_mode", &tp::CoreSettings::debug_mode),
                                           lenient_u32("aa_samples", &tp::CoreSettings::aa_samples)});
    if (const auto seed = read_optional_none(params, "aa_seed"))
        lenient_try([&] { core.aa_seed = u64_index_argument(*seed, "aa_seed"); });
    if (const auto revision = read_optional_none(params, "terrain_data_revision")) {
        if (!lenient_try([&] { core.terrain_data_revision = u64_index_argument(*revision, "terrain_data_revision"); }))
            refuse(tp::terrain_data_revision_type_error());
    }
    if (const auto frame = read_optional_none(params, "vidovez_frame_json"))
        out.vidovez_frame_json = core_text(*frame, "vidovez_frame_json", tp::vidovez_frame_json_type_error());

    if (core.height_curve_mode == "lut") {
        const pyb::object table = read_required(params, "height_curve_lut");
        std::vector<float> values;
        if (!lenient_try([&] { values = interpreter_f32_list(table, "height_curve_lut"); }))
            refuse(tp::height_curve_lut_type_error());
        core.height_curve_lut = checked(tp::validate_height_curve_lut(std::move(values)));
    }
    tp::apply_core_clamps(core);
    return out;
}

}  // namespace qv::py::terrain
