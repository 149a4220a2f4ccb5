// The spectral atmosphere's Python functions: table sets from the bank or
// the offline bake, and the CPU diagnostics. Atmosphere errors become
// ValueError (invalid configurations) or RuntimeError (all others).
#include <pybind11/numpy.h>

#include <cstring>
#include <string>
#include <tuple>

#include "render/atmosphere/diagnostics.hpp"
#include "render/atmosphere/resolve.hpp"
#include "py/arguments.hpp"
#include "py/atmosphere/lut_handle_object.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/released_gil.hpp"

namespace qv::py::atmosphere {

namespace {

using render::atmosphere::AtmosphereConfig;

// A refused configuration raises ValueError; every other failure (the
// budget ones included) RuntimeError, each with the atmosphere's message.
[[noreturn]] void raise_atmosphere_error(const Error& error) {
    // The kind is tested first because raise picks the exception class from the error's kind,
    // while raise_as forces RuntimeError whatever the kind.
    if (error.kind() == ErrorKind::InvalidArgument) raise(error, ErrorText::Bare);
    raise_as(PyExc_RuntimeError, error, ErrorText::Bare);
}

// Also serves a result without a value, as from config.validate(): the if constexpr drops the
// return for void and leaves a pure check. raise_atmosphere_error does not return, so value() runs
// on a successful result.
template <class T>
T unwrap_atmosphere(Result<T>&& result) {
    if (!result.ok()) raise_atmosphere_error(result.error());
    if constexpr (!std::is_void_v<T>) return std::move(result).value();
}

// The shared physical parameters of every function, narrowed to 32 bits.
AtmosphereConfig config_from(const pyb::object& turbidity, const pyb::object& ozone_du, const pyb::object& mie_g,
                             const pyb::object& ground_albedo, std::uint32_t scattering_orders) {
    // Refuses in signature order. A finite number too large for 32 bits is not refused:
    // turbidity=1e39 becomes infinity here and goes into standard_config as such.
    const float t = float_argument(turbidity, "turbidity");
    const float o = float_argument(ozone_du, "ozone_du");
    const float g = float_argument(mie_g, "mie_g");
    const float a = float_argument(ground_albedo, "ground_albedo");
    return render::atmosphere::standard_config(t, o, g, a, scattering_orders);
}

render::atmosphere::Vec3 vec3(const std::array<float, 3>& v) { return {v[0], v[1], v[2]}; }

pyb::object bake_luts(const pyb::object& turbidity, const pyb::object& ozone_du, const pyb::object& mie_g,
                      const pyb::object& ground_albedo, const pyb::object& scattering_orders) {
    // The four conversions of config_from are repeated for the sake of order: it takes the number
    // of orders already converted, so calling it would report a bad scattering_orders ahead of a
    // bad turbidity.
    const float t = float_argument(turbidity, "turbidity");
    const float o = float_argument(ozone_du, "ozone_du");
    const float g = float_argument(mie_g, "mie_g");
    const float a = float_argument(ground_albedo, "ground_albedo");
    const std::uint32_t orders = u32_argument(scattering_orders, "scattering_orders");
    const AtmosphereConfig config = render::atmosphere::standard_config(t, o, g, a, orders);
    // A bake integrates for minutes: other Python threads run meanwhile.
    auto handle = [&] {
        // The lock is free just for the span of this lambda. config is plain C++ data by now, and
        // nothing in here may touch a Python object. The lock is held again before
        // unwrap_atmosphere raises or the handle object is made, as both need it.
        ReleasedGil unlocked;
        return render::atmosphere::resolve_atmosphere_luts(config);
    }();
    return lut_handle_to_python(unwrap_atmosphere(std::move(handle)));
}

pyb::tuple reference_aerial(const pyb::object& surface_rgb, const pyb::object& observer_altitude_m,
                            const pyb::object& distance_m, const pyb::object& view_dir, const pyb::object& sun_dir,
                            const pyb::object& turbidity, const pyb::object& ozone_du, const pyb::object& mie_g,
                            const pyb::object& ground_albedo) {
    // The colour and both directions must be tuples: a list of three numbers is refused.
    const auto surface = float3_tuple_argument(surface_rgb, "surface_rgb");
    const float altitude = float_argument(observer_altitude_m, "observer_altitude_m");
    const float distance = float_argument(distance_m, "distance_m");
    const auto view = float3_tuple_argument(view_dir, "view_dir");
    const auto sun = float3_tuple_argument(sun_dir, "sun_dir");
    // The 4 fixes the scattering orders, the same number as the default of atmosphere_bake_luts;
    // this function has no argument for it.
    const AtmosphereConfig config = config_from(turbidity, ozone_du, mie_g, ground_albedo, 4);
    const render::atmosphere::Rgb rgb = unwrap_atmosphere(
        render::atmosphere::reference_aerial_radiance(config, surface, altitude, distance, vec3(view), vec3(sun)));
    // Widened to Python floats after 32-bit arithmetic, so a component stored as 0.1 reads as
    // 0.10000000149011612 in Python.
    return pyb::make_tuple(static_cast<double>(rgb[0]), static_cast<double>(rgb[1]), static_cast<double>(rgb[2]));
}

pyb::dict generate_environment(const pyb::object& width, const pyb::object& height,
                               const pyb::object& sun_elevation_deg, const pyb::object& turbidity,
                               const pyb::object& ozone_du, const pyb::object& mie_g,
                               const pyb::object& ground_albedo, const pyb::object& mode) {
    const std::uint32_t w = u32_argument(width, "width");
    const std::uint32_t h = u32_argument(height, "height");
    const float elevation = float_argument(sun_elevation_deg, "sun_elevation_deg");
    const AtmosphereConfig config = config_from(turbidity, ozone_du, mie_g, ground_albedo, 4);
    const std::string mode_text = text_argument(mode, "mode");

    // With the conversions done, the checks run in a fixed order before any image is computed:
    // size, configuration, sun, mode. Given both an unsupported size and an unknown mode, the
    // caller hears about the size.
    if (!render::atmosphere::environment_size_supported(w, h))
        raise(Error::invalid_argument(render::atmosphere::kEnvironmentSizeMessage));
    unwrap_atmosphere(config.validate());
    const auto sun = render::atmosphere::sun_from_elevation(elevation);
    if (!sun) raise(Error::invalid_argument(render::atmosphere::kSunElevationMessage));
    const auto parsed_mode = render::atmosphere::parse_environment_mode(mode_text);
    if (!parsed_mode) raise(Error::invalid_argument(render::atmosphere::kEnvironmentModeMessage));

    auto image = [&] {
        // sun and parsed_mode were checked above, so they can be dereferenced here. A failure
        // stays in the returned result until the lock is held again and it can be raised.
        ReleasedGil unlocked;
        return render::atmosphere::generate_environment(config, w, h, *sun, *parsed_mode);
    }();
    const render::atmosphere::EquirectangularImage pixels = unwrap_atmosphere(std::move(image));
    // Rows come first: width 4 and height 2 give the shape (2, 4, 3), which is 24 floats or 96
    // bytes.
    pyb::array_t<float> rgb({static_cast<pyb::ssize_t>(h), static_cast<pyb::ssize_t>(w), pyb::ssize_t{3}});
    // The length comes from the image but the destination's size from w and h, so
    // generate_environment has to return exactly w * h * 3 values, row by row with the three
    // channels together.
    std::memcpy(rgb.mutable_data(), pixels.rgb.data(), pixels.rgb.size() * sizeof(float));

    pyb::dict out;
    out["width"] = w;
    out["height"] = h;
    out["mode"] = mode_text;
    out["linear_hdr"] = true;
    out["rgb_linear"] = rgb;
    return out;
}

pyb::tuple spectral_to_linear_rgb(const pyb::object& samples) {
    const std::vector<float> values = float_list_argument(samples, "samples");
    // Must stay ahead of the copy: std::copy writes as many values as the caller passed and has no
    // bound of its own for the spectrum, so the count has to be settled here.
    if (auto problem = render::atmosphere::wavelength_samples_problem(values)) raise(Error::invalid_argument(*problem));
    render::atmosphere::Spectrum spectrum;
    std::copy(values.begin(), values.end(), spectrum.begin());
    const render::atmosphere::Rgb rgb = render::atmosphere::spectral_to_linear_rgb(spectrum);
    return pyb::make_tuple(static_cast<double>(rgb[0]), static_cast<double>(rgb[1]), static_cast<double>(rgb[2]));
}

// Registers a function whose keyword defaults are built inside the factory:
// Python objects must not outlive the interpreter in the catalog.
template <class F, class MakeArgs>
void add(BindingCatalog& catalog, const char* name, const char* params, const char* prose, F fn, MakeArgs make_args) {
    // name, params and prose are captured as pointers and need static lifetime. make_args is
    // captured as a callable and called when the factory runs, which is when the default objects
    // come to exist.
    catalog.add_function(name, [=](pyb::module_& m) {
        const std::string doc = signature_doc(name, params, prose);
        // cpp_function takes its extras as separate arguments, and their number differs by
        // function, so std::apply spreads the tuple out.
        return std::apply(
            [&](auto&&... args) {
                return pyb::cpp_function(fn, pyb::name(name), pyb::scope(m), args..., pyb::doc(doc.c_str()));
            },
            make_args());
    });
}

// The keyword arguments shared by the functions that take the physical
// parameters.
auto physical_args() {
    using pyb::arg;
    // The order must be that of the four parameters in the functions using this group. The
    // defaults are written again as text in the signatures below; nothing ties the two together,
    // so change both.
    return std::make_tuple(arg("turbidity") = 2.0, arg("ozone_du") = 300.0, arg("mie_g") = 0.8,
                           arg("ground_albedo") = 0.3);
}

}  // namespace

void contribute_atmosphere(BindingCatalog& catalog) {
    using pyb::arg;
    add(catalog, "atmosphere_bake_luts",
        "turbidity=2.0, ozone_du=300.0, mie_g=0.8, ground_albedo=0.3, scattering_orders=4",
        "Resolve a shipped VODUZA LUT or run the feature-gated offline bake.", &bake_luts,
        [] { return std::tuple_cat(physical_args(), std::make_tuple(arg("scattering_orders") = 4)); });
    add(catalog, "atmosphere_reference_aerial",
        "surface_rgb, observer_altitude_m, distance_m, view_dir, sun_dir, turbidity=2.0, ozone_du=300.0, "
        "mie_g=0.8, ground_albedo=0.3",
        "Evaluate the CPU spectral aerial-transport diagnostic at one ray state.", &reference_aerial, [] {
            // The concatenation order is the parameter order of reference_aerial: five required
            // arguments, then the four shared ones with defaults, nine in all.
            return std::tuple_cat(std::make_tuple(arg("surface_rgb"), arg("observer_altitude_m"), arg("distance_m"),
                                                  arg("view_dir"), arg("sun_dir")),
                                  physical_args());
        });
    add(catalog, "atmosphere_generate_environment",
        "width, height, sun_elevation_deg, turbidity=2.0, ozone_du=300.0, mie_g=0.8, ground_albedo=0.3, "
        "mode=\"lut\"",
        "Generate a small equirectangular VODUZA validation environment.\n\n"
        "Outside RERORU's render-certificate scope: this is a CPU diagnostic and\n"
        "golden-fixture generator, not an input to the hard DEZIRUDUDU closure and\n"
        "not a product render entry point. It neither submits GPU work nor claims\n"
        "render provenance.",
        &generate_environment, [] {
            // mode follows the shared group because generate_environment takes it last.
            return std::tuple_cat(std::make_tuple(arg("width"), arg("height"), arg("sun_elevation_deg")),
                                  physical_args(), std::make_tuple(arg("mode") = "lut"));
        });
    add(catalog, "atmosphere_spectral_to_linear_rgb", "samples",
        "Convert the complete VODUZA wavelength basis to linear sRGB.", &spectral_to_linear_rgb,
        [] { return std::make_tuple(arg("samples")); });
    catalog.add_class("AtmosphereLutHandle", &atmosphere_lut_handle_type);
}

}  // namespace qv::py::atmosphere
