// Scene's overlay methods: the draped raster image, the altitude ramp, the
// contour lines, the terrain switch, and the stricter "native" front end to
// the same compositor.
#include <limits>
#include <optional>

#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/scene/scene_class.hpp"
#include "py/scene/scene_setters.hpp"
#include "py/scene/scene_images.hpp"
#include "scene/raster/gpu/overlays.hpp"
#include "scene/raster/gpu/rgba_upload.hpp"

namespace qv::py::scene {

namespace {

using qv::scene::Scene;

// Connects Python calls to the scene's overlay compositor: the draped image, the altitude ramp,
// the contour lines and the terrain switch. Every method first converts its arguments, with None
// usually becoming an empty optional or a default, and then makes one scene call, so a bad
// argument raises before the scene has been changed. Images pass through overlay_image and are
// expanded to RGBA before they are handed over. Calls without arguments sit in a setter table, and
// the rest are registered one by one.
std::optional<float> optional_float(const pyb::object& value, const char* name) {
    if (value.is_none()) return std::nullopt;
    return float_argument(value, name);
}

// The fallback replaces None alone. An explicit 0.0 is a present value and is kept, so
// thickness_mul=0.0 arrives as 0.0 and not as 1.0.
float float_or(const pyb::object& value, const char* name, float fallback) {
    return optional_float(value, name).value_or(fallback);
}

// Reads the value at 64 bits and narrows it only after the range check. 3000000000 raises
// OverflowError, while -2147483648, the lowest 32-bit value, passes.
std::int32_t i32_argument(const pyb::handle& value, const char* name) {
    const std::int64_t v = i64_index_argument(value, name);
    // Without this test the cast below would change a value that is too large into a different
    // number with no error.
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) {
        raise_exception(PyExc_OverflowError, std::string("argument '") + name + "': value does not fit in 32 bits");
    }
    return static_cast<std::int32_t>(v);
}

// The image, checked for 3 or 4 channels.
HostImage overlay_image(const pyb::handle& value) {
    HostImage image = hwc_u8_image(value);
    // One-channel images are refused here: an overlay needs colour, with or without alpha.
    if (image.channels != 3 && image.channels != 4) {
        raise_exception(PyExc_ValueError, "overlay channels must be 3 or 4");
    }
    return image;
}

// Gathers the options in a RasterOverlay and applies them with a single call at the end. An option
// left at None stays an empty optional, so the scene layer, not this function, decides what its
// absence means.
void set_raster_overlay(Scene& s, const pyb::object& image, const pyb::object& alpha, const pyb::object& offset_xy,
                        const pyb::object& scale) {
    qv::scene::RasterOverlay overlay;
    overlay.alpha = optional_float(alpha, "alpha");
    if (!offset_xy.is_none()) {
        // pair_argument runs the lambda on each of the two elements, so either one being too large
        // for 32 bits is reported under the name offset_xy.
        const auto offset = pair_argument<std::int32_t>(offset_xy, "offset_xy",
                                                        [](const pyb::handle& v) { return i32_argument(v, "offset_xy"); });
        // The offset is whole pixels in Python but float in the overlay. Floats hold every integer
        // exactly up to 16,777,216; beyond that the value may be rounded.
        overlay.offset_px = std::array<float, 2>{static_cast<float>(offset[0]), static_cast<float>(offset[1])};
    }
    overlay.scale = optional_float(scale, "scale");
    const HostImage host = overlay_image(image);
    // rgba is a local that must stay alive until the scene call below has returned, because the
    // overlay is filled from it. An RGB image of 100 by 50 grows from 15,000 to 20,000 bytes.
    const auto rgba = qv::scene::expand_to_rgba8(host.pixels, host.width, host.height, host.channels);
    overlay.rgba = rgba;
    // Width and height still describe the buffer after expansion, as only the number of bytes per
    // pixel changes.
    overlay.width = host.width;
    overlay.height = host.height;
    unwrap(qv::scene::set_raster_overlay(s, overlay));
}

// Only interval is required. The other arguments arrive as None when omitted and get their values
// here: a thickness multiplier of 1 and black lines at 0.75 opacity.
void enable_gpu_contours(Scene& s, const pyb::object& interval, const pyb::object& thickness_mul,
                         const pyb::object& r, const pyb::object& g, const pyb::object& b, const pyb::object& a) {
    const float i = float_argument(interval, "interval");
    const float t = float_or(thickness_mul, "thickness_mul", 1.0f);
    // The components are converted in the order r, g, b, a, and each has its own default, so
    // passing r=1.0 alone gives (1, 0, 0, 0.75).
    const std::array<float, 4> colour{float_or(r, "r", 0.0f), float_or(g, "g", 0.0f), float_or(b, "b", 0.0f),
                                      float_or(a, "a", 0.75f)};
    unwrap(qv::scene::enable_gpu_contours(s, i, t, colour));
}

// Uses the same image check and expansion as set_raster_overlay but passes no opacity, offset or
// scale, so those are not part of this call.
void set_native_overlay_texture(Scene& s, const pyb::object& image) {
    const HostImage host = overlay_image(image);
    const auto rgba = qv::scene::expand_to_rgba8(host.pixels, host.width, host.height, host.channels);
    unwrap(qv::scene::set_native_overlay_texture(s, rgba, host.width, host.height));
}

// The docstrings of the overlay, terrain-switch and contour methods, after their text signatures.

constexpr MethodDoc kSetRasterOverlayDoc{
    "Drape an image over every frame (the raster overlay) and switch it on.",
    "image: a uint8 array (rows, columns, 3 or 4); RGB gets alpha 255.\n"
    "alpha: the overlay's opacity in [0, 1]; None keeps the current one.\n"
    "offset_xy: a tuple of two ints, a shift in scene pixels towards the top left; None for (0, 0).\n"
    "scale: a magnification (above 1 enlarges); None for 1.",
    "None.",
    "TypeError: an image that is not a 3-D uint8 array, or arguments of the wrong type.\n"
    "ValueError: an image of another channel count.\n"
    "RuntimeError: a GPU failure uploading the image."};

constexpr MethodDoc kSetOverlayAlphaDoc{
    "Set the raster overlay's opacity and switch it on.",
    "alpha: a float, clamped to [0, 1].",
    "None.",
    "TypeError: an argument of the wrong type."};

// None is a valid argument here and means "keep the current opacity"; set_altitude_overlay_alpha
// below offers no such choice.
constexpr MethodDoc kEnableAltitudeOverlayDoc{
    "Switch on the altitude overlay, a colour ramp by terrain height blended over the frame.",
    "alpha: its opacity in [0, 1]; None keeps the current one (0.35 at first).",
    "None.",
    "TypeError: an argument of the wrong type."};

constexpr MethodDoc kSetAltitudeOverlayAlphaDoc{
    "Set the altitude overlay's opacity, leaving it on or off.",
    "alpha: a float, clamped to [0, 1].",
    "None.",
    "TypeError: an argument of the wrong type."};

constexpr MethodDoc kEnableGpuContoursDoc{
    "Draw contour lines of the terrain's height over the frame.",
    "interval: the height between lines.\n"
    "thickness_mul: a line-width multiplier, 0.1 or more.\n"
    "r, g, b, a: the line colour.",
    "None.",
    "TypeError: an argument of the wrong type."};

// The docstrings of the native-overlay methods, after their text signatures.

constexpr MethodDoc kSetNativeOverlayAlphaDoc{
    "Set the overlay image's opacity, leaving it on or off.",
    "alpha: a float, clamped to [0, 1].",
    "None.",
    "TypeError: an argument of the wrong type."};

constexpr MethodDoc kSetNativeAltitudeOverlayEnabledDoc{
    "Switch the altitude overlay on or off.",
    "enabled: a bool.",
    "None.",
    "TypeError: enabled is not a bool."};

constexpr MethodDoc kSetNativeOverlayTextureDoc{
    "Install an image as the overlay image without switching the overlay on.",
    "image: a uint8 array (rows, columns, 3 or 4); RGB gets alpha 255.",
    "None.",
    "TypeError: an image that is not a 3-D uint8 array.\n"
    "ValueError: another channel count.\n"
    "RuntimeError: no overlay renderer, or a GPU failure uploading the image."};

// These entries take no arguments, hence the empty parameter lists and the null documentation
// strings. The terrain pair sets a flag directly on the Scene, while the others call the overlay
// layer and unwrap the result, so a failure there becomes a Python exception.
constexpr SceneSetter kOverlaySetters[] = {
    {"disable_overlay", {}, "Switch the raster overlay off.", nullptr, nullptr,
     [](Scene& s, const SettingValues&) { unwrap(qv::scene::disable_overlay(s)); }},
    {"enable_terrain", {}, "Draw the height-field terrain in every frame (the default).", nullptr, nullptr,
     [](Scene& s, const SettingValues&) { s.set_terrain_enabled(true); }},
    {"disable_terrain", {},
     "Stop drawing the height-field terrain (meshes, overlays and effects still draw).",
     nullptr,
     nullptr,
     [](Scene& s, const SettingValues&) { s.set_terrain_enabled(false); }},
    {"disable_altitude_overlay", {}, "Switch the altitude overlay off.", nullptr, nullptr,
     [](Scene& s, const SettingValues&) { unwrap(qv::scene::disable_altitude_overlay(s)); }},
    {"disable_gpu_contours", {}, "Stop drawing contour lines.", nullptr, nullptr,
     [](Scene& s, const SettingValues&) { unwrap(qv::scene::disable_gpu_contours(s)); }},
    {"enable_native_overlays", {},
     "Switch the overlay image on (the same switch as the raster overlay's).",
     nullptr,
     nullptr,
     [](Scene& s, const SettingValues&) { unwrap(qv::scene::enable_native_overlays(s)); }},
    {"disable_native_overlays", {}, "Switch the overlay image off.", nullptr, nullptr,
     [](Scene& s, const SettingValues&) { unwrap(qv::scene::disable_native_overlays(s)); }},
};

// Adds the methods to the existing Scene class. Short forwarding methods are written as lambdas in
// place; those that need several steps have a function above.
void add_overlay_methods(SceneClass& cls) {
    // The three options default to None so that set_raster_overlay can tell an omitted option from
    // one set to a number.
    cls.def("set_raster_overlay", &set_raster_overlay, pyb::arg("image"), pyb::arg("alpha") = pyb::none(),
            pyb::arg("offset_xy") = pyb::none(), pyb::arg("scale") = pyb::none(),
            scene_method_doc("set_raster_overlay", "image, alpha=None, offset_xy=None, scale=None",
                             kSetRasterOverlayDoc).c_str());
    cls.def("set_overlay_alpha",
            [](Scene& s, const pyb::object& alpha) {
                // The value is converted but not limited here; float_argument checks its type, and
                // the range is left to the scene call.
                unwrap(qv::scene::set_overlay_alpha(s, float_argument(alpha, "alpha")));
            },
            pyb::arg("alpha"), scene_method_doc("set_overlay_alpha", "alpha", kSetOverlayAlphaDoc).c_str());
    // add_setters reads the table at compile time through its template parameter, so a new switch
    // without arguments needs only a new entry there.
    add_setters<kOverlaySetters>(cls);
    cls.def("enable_altitude_overlay",
            [](Scene& s, const pyb::object& alpha) {
                // Uses optional_float rather than float_or, so None reaches the scene as "no
                // opacity given" instead of being replaced by a number in this file.
                unwrap(qv::scene::enable_altitude_overlay(s, optional_float(alpha, "alpha")));
            },
            pyb::arg("alpha") = pyb::none(), scene_method_doc("enable_altitude_overlay", "alpha=0.35",
                                                              kEnableAltitudeOverlayDoc).c_str());
    cls.def("set_altitude_overlay_alpha",
            [](Scene& s, const pyb::object& alpha) {
                // float_argument is used because an opacity is required; this call sets a value
                // and has no default to fall back on.
                unwrap(qv::scene::set_altitude_overlay_alpha(s, float_argument(alpha, "alpha")));
            },
            pyb::arg("alpha"), scene_method_doc("set_altitude_overlay_alpha", "alpha",
                                                kSetAltitudeOverlayAlphaDoc).c_str());
    // The defaults in the signature text are written by hand, while the real ones are the
    // fallbacks in enable_gpu_contours. Both must be changed together, or help() will show values
    // that are not used.
    cls.def("enable_gpu_contours", &enable_gpu_contours, pyb::arg("interval"), pyb::arg("thickness_mul") = pyb::none(),
            pyb::arg("r") = pyb::none(), pyb::arg("g") = pyb::none(), pyb::arg("b") = pyb::none(),
            pyb::arg("a") = pyb::none(),
            scene_method_doc("enable_gpu_contours", "interval, thickness_mul=1.0, r=0.0, g=0.0, b=0.0, a=0.75",
                             kEnableGpuContoursDoc).c_str());

    cls.def("set_native_overlay_alpha",
            [](Scene& s, const pyb::object& alpha) {
                // Goes to a different scene function from set_overlay_alpha, so the two names are
                // not interchangeable aliases.
                unwrap(qv::scene::set_native_overlay_alpha(s, float_argument(alpha, "alpha")));
            },
            pyb::arg("alpha"), scene_method_doc("set_native_overlay_alpha", "alpha",
                                                kSetNativeOverlayAlphaDoc).c_str());
    cls.def("set_native_altitude_overlay_enabled",
            [](Scene& s, const pyb::object& enabled) {
                // One method covers both directions, so the switch is an argument; bool_argument
                // converts it before the scene is called.
                unwrap(qv::scene::set_native_altitude_overlay_enabled(s, bool_argument(enabled, "enabled")));
            },
            pyb::arg("enabled"), scene_method_doc("set_native_altitude_overlay_enabled", "enabled",
                                                  kSetNativeAltitudeOverlayEnabledDoc).c_str());
    cls.def("set_native_overlay_texture", &set_native_overlay_texture, pyb::arg("image"),
            scene_method_doc("set_native_overlay_texture", "image", kSetNativeOverlayTextureDoc).c_str());
}

}  // namespace

void contribute_scene_overlay(BindingCatalog& catalog) {
    (void)catalog;  // methods of an existing class, not catalog entries
    // Passes on the address of a function with internal linkage, which makes this the route by
    // which the overlay methods reach the Scene class.
    add_scene_methods(&add_overlay_methods);
}

}  // namespace qv::py::scene
