// Scene's water-surface methods: the switch, the setters of the sheet's
// record, its presets and animation, the water mask, shoreline foam and the
// debug views.
#include <pybind11/numpy.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/scene/scene_class.hpp"
#include "py/scene/scene_setters.hpp"
#include "py/scene/scene_family_errors.hpp"
#include "scene/raster/gpu/water_surface.hpp"

namespace qv::py::scene {

namespace {

using qv::scene::Scene;
using render::water_surface::WaterSurfaceMode;
using render::water_surface::WaterSurfaceParams;
using render::water_surface::WaterSurfaceRenderer;

// Binds the water surface to Python. Its settings live in one record held by the family's
// renderer: most setters read their converted values and hand a small change to change_water,
// which edits a copy of the record and installs it whole. The mode, the presets and the animation
// step address the renderer directly. The surface must be enabled before any of these, as water_of
// raises RuntimeError without it. The mask takes its own path, from numpy array to packed bytes to
// the scene.
constexpr const char* kWaterMaskTypeMessage = "mask must be a 2D numpy array of dtype uint8 or bool";

WaterSurfaceRenderer& water_of(Scene& s) {
    qv::scene::WaterSurfaceFamily* family = qv::scene::water_surface_family(s);
    // The raise must not return, since the next statement uses the pointer.
    if (family == nullptr) raise_scene_runtime(qv::scene::water_surface_not_enabled());
    return family->renderer();
}

// Applies `change` to a copy of the record and installs it (the refresh).
template <class Change>
void change_water(Scene& s, Change&& change) {
    WaterSurfaceRenderer& renderer = water_of(s);
    // A copy, not a reference: the edit becomes visible only through set_params, which receives
    // the full record. Fields the change leaves alone keep their values, so setting the height
    // does not disturb the tint. If the change throws, the installed record is untouched.
    WaterSurfaceParams params = renderer.params();
    change(params);
    renderer.set_params(params);
}

// Maps the name to the enum by exact, case-sensitive comparison, so "Animated" is refused. The
// renderer is fetched first, so without a surface the error is RuntimeError even for an unknown
// name.
void set_water_mode(Scene& s, const SettingValues& values) {
    const std::string& name = values.text(0);
    WaterSurfaceRenderer& renderer = water_of(s);
    // Left without a value here because each branch below either assigns it or raises.
    WaterSurfaceMode value;
    if (name == "disabled") value = WaterSurfaceMode::Disabled;
    else if (name == "transparent") value = WaterSurfaceMode::Transparent;
    else if (name == "reflective") value = WaterSurfaceMode::Reflective;
    else if (name == "animated") value = WaterSurfaceMode::Animated;
    else raise_exception(PyExc_ValueError, "Mode must be one of: 'disabled', 'transparent', 'reflective', 'animated'");
    renderer.set_mode(value);
}

void set_water_preset_by_name(Scene& s, const SettingValues& values) {
    const std::string& name = values.text(0);
    WaterSurfaceRenderer& renderer = water_of(s);
    render::water_surface::WaterSurfacePreset value;
    if (name == "ocean") value = render::water_surface::WaterSurfacePreset::Ocean;
    else if (name == "lake") value = render::water_surface::WaterSurfacePreset::Lake;
    else if (name == "river") value = render::water_surface::WaterSurfacePreset::River;
    else raise_exception(PyExc_ValueError, "Preset must be one of: 'ocean', 'lake', 'river'");
    // Installs the preset's record as a whole, without merging it into the present one, so earlier
    // settings such as height, foam and debug mode are replaced as well. Call the single setters
    // after the preset, not before.
    renderer.set_params(render::water_surface::water_surface_preset(value));
}

// A packed mask: width counts columns, height counts rows, and bytes holds width * height values
// row by row with no padding.
struct WaterMaskBytes {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> bytes;
};

// The array's elements in logical row-major order, whatever its strides;
// booleans become 0 or 255.
WaterMaskBytes water_mask_bytes(const pyb::object& mask) {
    // The type must be proved before the borrow below, which does not check it. A nested list is
    // refused, not converted.
    if (!pyb::isinstance<pyb::array>(mask)) raise_exception(PyExc_TypeError, kWaterMaskTypeMessage);
    const auto array = pyb::reinterpret_borrow<pyb::array>(mask);
    // The element type must match exactly: an int64 mask of zeros and ones is refused.
    const bool is_u8 = array.dtype().equal(pyb::dtype::of<std::uint8_t>());
    const bool is_bool = array.dtype().equal(pyb::dtype::of<bool>());
    if (array.ndim() != 2 || (!is_u8 && !is_bool)) raise_exception(PyExc_TypeError, kWaterMaskTypeMessage);
    const auto rows = static_cast<std::uint64_t>(array.shape(0));
    const auto cols = static_cast<std::uint64_t>(array.shape(1));
    // Makes the narrowing to 32 bits below lossless and keeps rows * cols within 64 bits, since
    // (2^32 - 1)^2 is less than 2^64.
    if (rows > UINT32_MAX || cols > UINT32_MAX) {
        raise_exception(PyExc_ValueError, "mask must have at most 2^32 - 1 rows and columns");
    }
    // A strided view (a broadcast, say) may stand for far more bytes than it
    // holds: the copy is made only for a mask the device can take.
    WaterMaskBytes out{static_cast<std::uint32_t>(cols), static_cast<std::uint32_t>(rows), {}};
    labelled_family_check(qv::scene::check_water_mask_fits(out.width, out.height));
    out.bytes.resize(static_cast<std::size_t>(rows * cols));
    const auto* base = static_cast<const std::uint8_t*>(array.data());
    // Strides are in bytes and may be negative or zero, hence the signed type and the byte
    // pointer. For a 2 by 3 uint8 array flipped with mask[::-1], base is the start of the last row
    // in memory, row_stride is -3 and col_stride is 1, so r = 1, c = 2 reads base[-1], the last
    // element of the first stored row.
    const pyb::ssize_t row_stride = array.strides(0);
    const pyb::ssize_t col_stride = array.strides(1);
    std::size_t at = 0;
    for (pyb::ssize_t r = 0; r < static_cast<pyb::ssize_t>(rows); ++r) {
        for (pyb::ssize_t c = 0; c < static_cast<pyb::ssize_t>(cols); ++c) {
            const std::uint8_t v = base[r * row_stride + c * col_stride];
            // Only booleans are widened. In a uint8 mask a 1 stays 1, so it is not the same as
            // True, which becomes 255.
            out.bytes[at++] = is_bool ? (v != 0 ? 255 : 0) : v;
        }
    }
    return out;
}

void set_water_mask(Scene& s, const pyb::object& mask) {
    // Conversion and the size check come before the scene is consulted, so a wrong mask is
    // reported as such even when the water is not enabled.
    WaterMaskBytes converted = water_mask_bytes(mask);
    // The bytes are moved to avoid a second copy of the mask; converted.bytes must not be read
    // afterwards.
    labelled_family_check(qv::scene::set_water_mask(s, converted.width, converted.height, std::move(converted.bytes)));
}

void set_water_foam_params(Scene& s, const SettingValues& values) {
    const float w = values.number(0);
    const float i = values.number(1);
    const float n = values.number(2);
    change_water(s, [&](WaterSurfaceParams& p) {
        // The three values are clamped together and then stored in one update. foam_enabled is not
        // touched, so foam can be tuned while it is off and shows the new values once enabled.
        const qv::scene::FoamParams foam = qv::scene::clamped_foam_params(w, i, n);
        p.foam_width_px = foam.width_px;
        p.foam_intensity = foam.intensity;
        p.foam_noise_scale = foam.noise_scale;
    });
}

// Reads the record, so alpha comes back as stored: after set_water_alpha(1.5) it is 1.
std::tuple<double, double, double, double> get_water_params(Scene& s) {
    const WaterSurfaceParams& p = water_of(s).params();
    return {p.height, p.alpha, p.hue_shift, p.tint_strength};
}

// Spells out its own signature line, as this text goes to the binding directly and not through
// scene_method_doc. Python takes the part before the "--" line as the text signature.
constexpr const char* kWaterDebugModeDoc =
    "set_water_surface_debug_mode($self, mode)\n--\n\n"
    "Set water surface debug mode.\n"
    "- 0: Normal rendering (default)\n"
    "- 100: Binary water mask (blue = water, gray = land)\n"
    "- 101: Shore-distance scalar (falsecolor ramp with white shoreline ring)\n"
    "- 102: IBL specular isolation (land = black, water shows compressed HDR fresnel)";

// The docstrings of the water-surface methods, after their text signatures.

constexpr MethodDoc kIsWaterSurfaceEnabledDoc{
    "Whether the water surface is drawn.",
    nullptr,
    "A bool."};

constexpr MethodDoc kGetWaterSurfaceParamsDoc{
    "The water's level, opacity, hue shift and tint strength.",
    nullptr,
    "A tuple (height, alpha, hue_shift, tint_strength) of floats.",
    "RuntimeError: the water surface is not enabled."};

// The docstrings of the shoreline-foam and water-mask methods, after their text signatures.

constexpr MethodDoc kSetWaterMaskDoc{
    "Upload the mask that tells water from land over the water surface.",
    "mask: a 2-D uint8 array marking water (0 to 255), or a bool array (True becomes 255).",
    "None.",
    "TypeError: a mask that is not a 2-D uint8 or bool array.\n"
    "RuntimeError: the water surface is not enabled."};

// The Raises lines several setters below share.
constexpr const char* kWaterNumberRaises =
    "TypeError: an argument that is not a number.\n"
    "RuntimeError: the water surface is not enabled.";

// The Raises line of the water switches that need the surface.
constexpr const char* kWaterAbsentRaises =
    "RuntimeError: the water surface is not enabled.";

// Functions in the rows read their values by position, so reordering a row's parameters means
// changing the indices in its function too. Parameters are Float unless a kind is given. The outer
// lambdas must capture nothing, because the row stores a plain function pointer; the inner ones
// handed to change_water may capture.
constexpr SceneSetter kWaterSetters[] = {
    {"enable_water_surface", {},
     "Create a water surface with default settings and draw it in every frame, replacing any present one.",
     nullptr,
     "RuntimeError: the GPU objects could not be made.",
     [](Scene& s, const SettingValues&) { unwrap(qv::scene::enable_water_surface(s)); }},
    {"disable_water_surface", {}, "Stop drawing the water surface and release it.", nullptr, nullptr,
     [](Scene& s, const SettingValues&) { qv::scene::disable_water_surface(s); }},
    {"set_water_surface_mode", {{{"mode", SettingKind::Text}}},
     "Set how the water is drawn.",
     "mode: \"transparent\", \"reflective\", \"animated\", or \"disabled\" to hide it.",
     "RuntimeError: the water surface is not enabled.\n"
     "ValueError: another mode.",
     &set_water_mode},
    {"set_water_preset", {{{"preset", SettingKind::Text}}},
     "Replace the water settings by a preset.",
     "preset: \"ocean\", \"lake\" or \"river\".",
     "RuntimeError: the water surface is not enabled.\n"
     "ValueError: another preset.",
     &set_water_preset_by_name},
    {"enable_shoreline_foam", {}, "Draw foam along the water mask's shoreline.", nullptr, kWaterAbsentRaises,
     [](Scene& s, const SettingValues&) { change_water(s, [](WaterSurfaceParams& p) { p.foam_enabled = true; }); }},
    {"disable_shoreline_foam", {}, "Stop drawing shoreline foam.", nullptr, kWaterAbsentRaises,
     [](Scene& s, const SettingValues&) { change_water(s, [](WaterSurfaceParams& p) { p.foam_enabled = false; }); }},
    {"set_shoreline_foam_params", {{{"width_px"}, {"intensity"}, {"noise_scale"}}},
     "Set the shoreline foam.",
     "width_px: the foam band's width in pixels, 0 or more.\n"
     "intensity: clamped to [0, 1].\n"
     "noise_scale: the scale of its noise, 1 or more.",
     kWaterNumberRaises,
     &set_water_foam_params},
    {"set_water_surface_height", {{{"height"}}},
     "Set the water level (y) in world units.",
     "height: a float.",
     kWaterNumberRaises,
     [](Scene& s, const SettingValues& values) {
         const float v = values.number(0);
         change_water(s, [v](WaterSurfaceParams& p) { p.height = v; });
     }},
    {"set_water_surface_size", {{{"size"}}},
     "Set the water plane's size across in world units.",
     "size: a float.",
     kWaterNumberRaises,
     [](Scene& s, const SettingValues& values) {
         const float v = values.number(0);
         change_water(s, [v](WaterSurfaceParams& p) { p.size = v; });
     }},
    {"set_water_base_color", {{{"r"}, {"g"}, {"b"}}},
     "Set the water's base colour.",
     "r, g, b: the colour.",
     kWaterNumberRaises,
     [](Scene& s, const SettingValues& values) {
         const std::array<float, 3> colour = values.number3(0);
         // Capturing by reference is fine here because change_water runs the lambda before it
         // returns.
         change_water(s, [&](WaterSurfaceParams& p) { p.base_color = colour; });
     }},
    {"set_water_hue_shift", {{{"hue_shift"}}},
     "Shift the water colour's hue.",
     "hue_shift: radians.",
     kWaterNumberRaises,
     [](Scene& s, const SettingValues& values) {
         const float v = values.number(0);
         change_water(s, [v](WaterSurfaceParams& p) { p.hue_shift = v; });
     }},
    {"set_water_tint", {{{"r"}, {"g"}, {"b"}, {"strength"}}},
     "Set a tint blended into the water colour.",
     "r, g, b: the tint.\n"
     "strength: how much of it.",
     kWaterNumberRaises,
     [](Scene& s, const SettingValues& values) {
         const std::array<float, 3> colour = values.number3(0);
         // number3(0) covers slots 0 to 2, so the strength is slot 3.
         const float v = values.number(3);
         change_water(s, [&](WaterSurfaceParams& p) {
             p.tint_color = colour;
             p.tint_strength = v;
         });
     }},
    {"set_water_alpha", {{{"alpha"}}},
     "Set the water's opacity.",
     "alpha: clamped to [0, 1].",
     kWaterNumberRaises,
     [](Scene& s, const SettingValues& values) {
         const float v = values.number(0);
         // NaN is tested first and stored unchanged, so std::clamp sees only ordered numbers: 1.5
         // becomes 1, -0.2 becomes 0.
         change_water(s, [v](WaterSurfaceParams& p) { p.alpha = std::isnan(v) ? v : std::clamp(v, 0.0f, 1.0f); });
     }},
    {"set_water_wave_params", {{{"amplitude"}, {"frequency"}, {"speed"}}},
     "Set the waves.",
     "amplitude, frequency, speed: floats.",
     kWaterNumberRaises,
     [](Scene& s, const SettingValues& values) {
         const float a = values.number(0);
         const float f = values.number(1);
         const float v = values.number(2);
         change_water(s, [&](WaterSurfaceParams& p) {
             p.wave_amplitude = a;
             p.wave_frequency = f;
             p.wave_speed = v;
         });
     }},
    {"set_water_flow_direction", {{{"direction_x"}, {"direction_y"}}},
     "Set the direction the water flows in.",
     "direction_x, direction_y: a 2-D vector, normalised.",
     kWaterNumberRaises,
     [](Scene& s, const SettingValues& values) {
         const float x = values.number(0);
         const float y = values.number(1);
         // Only the direction is kept, not the length: (3, 4) is stored as (0.6, 0.8). How fast
         // the waves move is set by set_water_wave_params.
         change_water(s, [&](WaterSurfaceParams& p) { p.flow_direction = qv::scene::unit_flow_direction(x, y); });
     }},
    {"set_water_lighting_params", {{{"reflection_strength"}, {"refraction_strength"}, {"fresnel_power"}, {"roughness"}}},
     "Set how the water reflects and refracts.",
     "reflection_strength, refraction_strength: floats.\n"
     "fresnel_power: the Fresnel exponent.\n"
     "roughness: the surface roughness.",
     kWaterNumberRaises,
     [](Scene& s, const SettingValues& values) {
         const float reflection = values.number(0);
         const float refraction = values.number(1);
         const float fresnel = values.number(2);
         const float rough = values.number(3);
         // All four go in with one set_params, so no record with only some of them is ever
         // installed. The values are stored as given, with no clamping in this row.
         change_water(s, [&](WaterSurfaceParams& p) {
             p.reflection_strength = reflection;
             p.refraction_strength = refraction;
             p.fresnel_power = fresnel;
             p.roughness = rough;
         });
     }},
    {"update_water_animation", {{{"delta_time"}}},
     "Advance the water's animation time.",
     "delta_time: seconds (any sign).",
     kWaterNumberRaises,
     [](Scene& s, const SettingValues& values) {
         const float dt = values.number(0);
         // Goes straight to the renderer instead of changing the record. The step is relative, so
         // the caller passes the time since the last call, not a total.
         water_of(s).step_animation(dt);
     }},
};

void add_water_methods(SceneClass& cls) {
    // Tests whether the family exists, not its mode, so the answer stays True after
    // set_water_surface_mode("disabled").
    cls.def(
        "is_water_surface_enabled", [](Scene& s) { return qv::scene::water_surface_family(s) != nullptr; },
        scene_method_doc("is_water_surface_enabled", "", kIsWaterSurfaceEnabledDoc).c_str());
    add_setters<kWaterSetters>(cls);
    cls.def("get_water_surface_params", &get_water_params, scene_method_doc("get_water_surface_params", "",
                                                                            kGetWaterSurfaceParamsDoc).c_str());

    cls.def("set_water_mask", &set_water_mask, pyb::arg("mask"), scene_method_doc("set_water_mask", "mask",
                                                                                  kSetWaterMaskDoc).c_str());
    cls.def(
        "set_water_surface_debug_mode",
        [](Scene& s, const pyb::object& mode) {
            // Converted before the surface is looked up, so a wrong type is refused first. The
            // number is not compared with the documented modes here.
            const std::uint32_t m = u32_argument(mode, "mode");
            change_water(s, [m](WaterSurfaceParams& p) { p.debug_mode = m; });
        },
        pyb::arg("mode"), kWaterDebugModeDoc);
}

}  // namespace

// Passes on add_water_methods for the Scene class; the methods are defined when that function is
// run.
void contribute_scene_water(BindingCatalog& catalog) {
    (void)catalog;  // methods of an existing class, not catalog entries
    add_scene_methods(&add_water_methods);
}

}  // namespace qv::py::scene
