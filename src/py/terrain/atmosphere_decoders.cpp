// The sky (strict: its values, its model and the atmosphere tables it needs)
// and volumetric fog (lenient).
#include "py/atmosphere/lut_handle_object.hpp"
#include "py/terrain/attribute_reading.hpp"
#include "py/terrain/decoders.hpp"

namespace qv::py::terrain {

namespace {

// A present sky value converts as a float (None and texts raise the
// conversion's TypeError); a missing one is not given.
std::optional<float> sky_float(const pyb::handle& sky, const char* name) {
    const auto value = read_if_present(sky, name);
    if (!value) return std::nullopt;
    return float_argument(*value, name);
}

std::optional<render::atmosphere::AtmosphereLutHandle> sky_lut_handle(const pyb::handle& sky) {
    const auto value = read_if_present(sky, "lut_handle");
    if (!value || value->is_none()) return std::nullopt;
    if (!pyb::isinstance<atmosphere::PyAtmosphereLutHandle>(*value)) throw pyb::type_error(std::string(tp::kSkyHandleTypeMessage));
    return value->cast<const atmosphere::PyAtmosphereLutHandle&>().handle;
}

}  // namespace

tp::SkySettingsNative parse_sky_settings(const pyb::handle& params) {
    const auto sky = read_if_present(params, "sky");
    if (!sky || sky->is_none()) return {};

    tp::SkyInputs inputs;
    std::string model(tp::kDefaultSkyModelText);
    if (const auto value = read_if_present(*sky, "model")) model = text_argument(*value, "sky.model");
    inputs.model = checked(tp::parse_sky_model(model));
    inputs.lut_handle = sky_lut_handle(*sky);
    checked(tp::check_sky_handle_model(inputs.model, inputs.lut_handle.has_value()));
    inputs.turbidity = sky_float(*sky, "turbidity");
    inputs.ground_albedo = sky_float(*sky, "ground_albedo");
    inputs.ozone_du = sky_float(*sky, "ozone_du");
    inputs.mie_g = sky_float(*sky, "mie_g");
    // A value relabelling the handle's tables is refused before the
    // appearance values are read, so an unreadable one cannot hide it.
    checked(tp::resolve_sky_physical_values(inputs));
    inputs.sun_intensity = sky_float(*sky, "sun_intensity");
    inputs.sun_size = sky_float(*sky, "sun_size");
    inputs.aerial_density = sky_float(*sky, "aerial_density");
    inputs.sky_exposure = sky_float(*sky, "sky_exposure");

    tp::SkySettingsNative out = checked(tp::resolve_sky_settings(std::move(inputs)));
    if (const auto enabled = read_if_present(*sky, "enabled")) out.enabled = bool_argument(*enabled, "sky.enabled");
    if (const auto aerial = read_if_present(*sky, "aerial_perspective"))
        out.aerial_perspective = bool_argument(*aerial, "sky.aerial_perspective");
    return out;
}

tp::VolumetricsSettingsNative parse_volumetrics_settings(const pyb::handle& params) {
    using V = tp::VolumetricsSettingsNative;
    return read_lenient_section<V>(
        params, "volumetrics",
        {lenient_keyword("mode", &V::mode, &tp::volumetrics_mode_from_text), lenient_bool("enabled", &V::enabled),
         lenient_f32("density", &V::density), lenient_f32("height_falloff", &V::height_falloff),
         lenient_f32("base_height", &V::base_height), lenient_f32("scattering", &V::scattering),
         lenient_f32("absorption", &V::absorption), lenient_f32("phase_g", &V::phase_g),
         lenient_bool("light_shafts", &V::light_shafts), lenient_f32("shaft_intensity", &V::shaft_intensity),
         lenient_u32("shaft_samples", &V::shaft_samples), lenient_bool("use_shadows", &V::use_shadows),
         lenient_bool("half_res", &V::half_res)});
}

}  // namespace qv::py::terrain
