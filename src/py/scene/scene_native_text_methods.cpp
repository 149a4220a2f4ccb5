// Scene's screen-space text methods: the switch, the opacity, the glyph
// atlas and the list of rectangles.
#include <array>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/context/gpu_context.hpp"
#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/scene/scene_class.hpp"
#include "py/scene/scene_setters.hpp"
#include "py/scene/scene_images.hpp"
#include "scene/raster/gpu/native_text.hpp"
#include "scene/raster/gpu/rgba_upload.hpp"

namespace qv::py::scene {

namespace {

using qv::scene::Scene;

// Turns Python arguments into screen-space text state on a Scene: a list of rectangles, the glyph
// atlas they sample, a switch and an opacity. The three rectangle methods convert their arguments
// to floats, build a TextRect and meet in add_rect, which makes an instance and appends it to the
// text family that text_of returns. The switch and the opacity come from a setter table and also
// need the GPU queue, while the atlas upload needs both device and queue. Failures from the scene
// layer pass through unwrap or raise and surface as Python exceptions.
qv::scene::NativeTextFamily& text_of(Scene& s) { return *unwrap(qv::scene::native_text_of(s)); }

// Fetches the shared context on each call instead of caching it, so a caller without a GPU gets
// the context's own error at the moment of use.
const gpu::Queue& queue() {
    auto ctx = gpu::context::try_ctx();
    // raise has to leave by exception, because the next line dereferences ctx without another
    // test.
    if (!ctx) raise(ctx.error());
    return (*ctx)->queue();
}

// names must hold four entries in the same order as the objects, since each name goes into the
// error for its own argument.
std::array<float, 4> four_floats(const pyb::object& a, const pyb::object& b, const pyb::object& c,
                                 const pyb::object& d, const char* const names[4]) {
    // Braced initialisation evaluates left to right, so when several arguments are bad the first
    // one in the signature is reported.
    return {float_argument(a, names[0]), float_argument(b, names[1]), float_argument(c, names[2]),
            float_argument(d, names[3])};
}

constexpr const char* kRectNames[4] = {"x", "y", "w", "h"};
constexpr const char* kUvNames[4] = {"u0", "v0", "u1", "v1"};
constexpr const char* kColorNames[4] = {"r", "g", "b", "a"};
constexpr const char* kHaloNames[4] = {"halo_r", "halo_g", "halo_b", "halo_a"};

// Common end of all three rectangle methods. A halo of nullopt means a plain rectangle; the two
// simpler methods pass that.
void add_rect(Scene& s, const qv::scene::TextRect& rect, const std::optional<qv::scene::TextHalo>& halo) {
    // The instance is built and unwrapped before the family is touched, so a rectangle that
    // text_instance rejects adds nothing to the list.
    const render::overlay::TextInstance instance = unwrap(qv::scene::text_instance(rect, halo));
    text_of(s).add(instance);
}

// Expects xywh as x, y, width, height and passes uv and rgba through unchanged; no range is
// checked here.
qv::scene::TextRect rect_of(const std::array<float, 4>& xywh, const std::array<float, 4>& uv,
                        const std::array<float, 4>& rgba) {
    return {xywh[0], xywh[1], xywh[2], xywh[3], uv, rgba};
}

void add_native_text_rect(Scene& s, const pyb::object& x, const pyb::object& y, const pyb::object& w,
                          const pyb::object& h, const pyb::object& r, const pyb::object& g, const pyb::object& b,
                          const pyb::object& a) {
    // Position is converted before colour, so a call with both a bad x and a bad r names x.
    const auto xywh = four_floats(x, y, w, h, kRectNames);
    const auto rgba = four_floats(r, g, b, a, kColorNames);
    // The fixed UV corners (0, 0) and (1, 1) span the full atlas, which is what sets this method
    // apart from the UV variant.
    add_rect(s, rect_of(xywh, {0, 0, 1, 1}, rgba), std::nullopt);
}

void add_native_text_rect_uv(Scene& s, const pyb::object& x, const pyb::object& y, const pyb::object& w,
                             const pyb::object& h, const pyb::object& u0, const pyb::object& v0, const pyb::object& u1,
                             const pyb::object& v1, const pyb::object& r, const pyb::object& g, const pyb::object& b,
                             const pyb::object& a) {
    const auto xywh = four_floats(x, y, w, h, kRectNames);
    const auto uv = four_floats(u0, v0, u1, v1, kUvNames);
    const auto rgba = four_floats(r, g, b, a, kColorNames);
    add_rect(s, rect_of(xywh, uv, rgba), std::nullopt);
}

// Binds its arguments by hand from args and kwargs: positional values fill the slots first,
// keywords fill the rest, then the gaps are checked. The slot number is the index into kNames,
// values and f alike, so a change of order must be made in all three uses.
void add_native_text_rect_uv_halo(Scene& s, const pyb::args& args, const pyb::kwargs& kwargs) {
    // Eighteen positional or keyword arguments and the optional rotation.
    static const char* const kNames[19] = {"x",  "y",  "w",  "h",      "u0",     "v0",     "u1",
                                           "v1", "r",  "g",  "b",      "a",      "halo_r", "halo_g",
                                           "halo_b", "halo_a", "halo_width", "rotation", nullptr};
    // A default-constructed object holds no pointer, which marks a slot as not given. An explicit
    // None is a real object and therefore counts as given.
    std::array<pyb::object, 18> values;
    // This test must come before the copy loop, which would otherwise write past the 18 slots.
    // Exactly 18 is allowed, and the last one is then the rotation.
    if (args.size() > 18) raise_exception(PyExc_TypeError, "add_native_text_rect_uv_halo takes at most 18 arguments");
    for (std::size_t i = 0; i < args.size(); ++i) values[i] = args[i];
    for (auto item : kwargs) {
        const std::string key = pyb::str(item.first);
        // Linear search for the keyword's slot. For "u1" it stops at i = 6; an unknown name runs
        // to 18, short of the null entry that ends kNames.
        std::size_t i = 0;
        while (i < 18 && key != kNames[i]) ++i;
        if (i == 18) {
            // The range stops after 18 names because a string_view cannot be made from the closing
            // null pointer.
            const std::vector<std::string_view> known(std::begin(kNames), std::begin(kNames) + 18);
            raise_exception(PyExc_TypeError, "unexpected keyword argument '" + key + "'" + nearest_name_hint(key, known));
        }
        // Catches a value given both by position and by name: with one positional argument slot 0
        // is filled, so a further x=3.0 ends here.
        if (values[i]) raise_exception(PyExc_TypeError, "argument '" + key + "' given twice");
        // item.second is only a borrowed handle; reinterpret_borrow takes a new reference so that
        // the slot owns its value.
        values[i] = pyb::reinterpret_borrow<pyb::object>(item.second);
    }
    // Stops at 17 because rotation, slot 17, is optional. Presence is checked for every required
    // slot before any conversion, so a missing argument is reported ahead of one with a wrong
    // type.
    for (std::size_t i = 0; i < 17; ++i) {
        if (!values[i]) raise_exception(PyExc_TypeError, std::string("missing required argument '") + kNames[i] + "'");
    }
    // Layout: 0 to 3 rectangle, 4 to 7 UV, 8 to 11 fill colour, 12 to 15 halo colour, 16 halo
    // width, 17 rotation.
    float f[18];
    for (std::size_t i = 0; i < 17; ++i) f[i] = float_argument(values[i], kNames[i]);
    // An absent rotation and an explicit None both give 0. The null test must come first, since
    // is_none alone would not catch an empty slot.
    f[17] = values[17] && !values[17].is_none() ? float_argument(values[17], "rotation") : 0.0f;
    const qv::scene::TextRect rect{f[0], f[1], f[2], f[3], {f[4], f[5], f[6], f[7]}, {f[8], f[9], f[10], f[11]}};
    // The halo is passed even when its width is 0, because the rotation travels inside TextHalo
    // and would be lost with nullopt.
    add_rect(s, rect, qv::scene::TextHalo{{f[12], f[13], f[14], f[15]}, f[16], f[17]});
}

// Checks the arguments and the image before asking for the GPU context, so bad input raises its
// own error even where no device exists.
void set_native_text_atlas(Scene& s, const pyb::object& atlas, const pyb::object& channels,
                           const pyb::object& smoothing) {
    // An empty optional stands for None and tells set_atlas that the caller chose no mode; smooth
    // works the same way.
    std::optional<std::uint32_t> mode;
    if (!channels.is_none()) mode = u32_argument(channels, "channels");
    std::optional<float> smooth;
    if (!smoothing.is_none()) smooth = float_argument(smoothing, "smoothing");
    // The guard needs a name: it keeps the scene's allocation owner active until the function
    // returns, which covers the upload in the last statement.
    const auto owner_guard = s.allocation_owner().activate();
    const HostImage host = hwc_u8_image(atlas);
    // Two-channel images are refused here, before the expansion to RGBA.
    if (host.channels != 1 && host.channels != 3 && host.channels != 4) {
        raise_exception(PyExc_ValueError, "atlas channels must be 1, 3, or 4");
    }
    auto ctx = gpu::context::try_ctx();
    if (!ctx) raise(ctx.error());
    // The upload takes four bytes per pixel, so a 64 by 32 atlas with 3 channels grows from 6,144
    // to 8,192 bytes.
    const auto rgba = qv::scene::expand_to_rgba8(host.pixels, host.width, host.height, host.channels);
    unwrap(text_of(s).set_atlas((*ctx)->device(), (*ctx)->queue(), rgba, host.width, host.height, mode, smooth));
}

// The docstrings of the screen-space text methods, after their text signatures.

constexpr MethodDoc kAddNativeTextRectDoc{
    "Add a text rectangle that shows the whole glyph atlas.",
    "x, y, w, h: the rectangle in frame pixels, from the top-left corner (x right, y down).\n"
    "r, g, b, a: the fill colour, each clamped to [0, 1].",
    "None.",
    "TypeError: an argument of the wrong type."};

constexpr MethodDoc kAddNativeTextRectUvDoc{
    "Add a text rectangle that shows part of the glyph atlas (one glyph, usually).",
    "x, y, w, h: the rectangle in frame pixels, from the top-left corner (x right, y down).\n"
    "u0, v0, u1, v1: the atlas coordinates (0 to 1) at its top-left and bottom-right corners.\n"
    "r, g, b, a: the fill colour, each clamped to [0, 1].",
    "None.",
    "TypeError: an argument of the wrong type."};

constexpr MethodDoc kAddNativeTextRectUvHaloDoc{
    "Add a text rectangle with an atlas region, a halo and a rotation.",
    "x, y, w, h: the rectangle in frame pixels, from the top-left corner (x right, y down).\n"
    "u0, v0, u1, v1: the atlas coordinates at its corners.\n"
    "r, g, b, a: the fill colour, each clamped to [0, 1].\n"
    "halo_r, halo_g, halo_b, halo_a: the halo colour.\n"
    "halo_width: the halo width in multiples of the glyph edge's anti-aliasing width; 0 for none.\n"
    "rotation: radians about the rectangle's centre.",
    "None.",
    "TypeError: an argument of the wrong type.\n"
    "ValueError: a rotation that is not finite."};

constexpr MethodDoc kSetNativeTextAtlasDoc{
    "Upload the glyph atlas the text rectangles sample, a signed-distance-field image.",
    "atlas: a uint8 array (rows, columns, 1, 3 or 4 channels).\n"
    "channels: 3 or more for a multi-channel SDF (the median of R, G, B), fewer for a single-channel SDF (red); None keeps the current mode.\n"
    "smoothing: the edge smoothing in pixels, 0.1 or more; None keeps the current one.",
    "None.",
    "TypeError: an atlas that is not a 3-D uint8 array.\n"
    "ValueError: another channel count.\n"
    "RuntimeError: a GPU failure uploading the atlas."};

// Each entry gives the Python name, the parameters, three documentation strings and the action.
// The table is a template argument of add_setters, so it has to stay a constant with static
// storage, and its lambdas capture nothing.
constexpr SceneSetter kNativeTextSetters[] = {
    {"enable_native_text", {}, "Draw the screen-space text rectangles in every frame.", nullptr, nullptr,
     [](Scene& s, const SettingValues&) { text_of(s).set_enabled(queue(), true); }},
    {"disable_native_text", {}, "Stop drawing the screen-space text; the rectangles are kept.", nullptr, nullptr,
     [](Scene& s, const SettingValues&) { text_of(s).set_enabled(queue(), false); }},
    {"clear_native_text", {}, "Remove every text rectangle.", nullptr, nullptr,
     [](Scene& s, const SettingValues&) { text_of(s).clear(); }},
    {"set_native_text_alpha", {{{"alpha"}}},
     "Set the opacity of all screen-space text.",
     "alpha: a float, clamped to [0, 1].",
     "TypeError: an argument of the wrong type.",
     [](Scene& s, const SettingValues& values) {
         // Index 0 is the position in this entry's parameter list, where alpha is the sole
         // parameter.
         const float value = values.number(0);
             text_of(s).set_alpha(queue(), value);
     }},
};

void add_native_text_methods(SceneClass& cls) {
    add_setters<kNativeTextSetters>(cls);
    // scene_method_doc returns a temporary that lives until the end of the def statement, so its
    // c_str must not be kept beyond it.
    cls.def("add_native_text_rect", &add_native_text_rect, pyb::arg("x"), pyb::arg("y"), pyb::arg("w"),
            pyb::arg("h"), pyb::arg("r"), pyb::arg("g"), pyb::arg("b"), pyb::arg("a"),
            scene_method_doc("add_native_text_rect", "x, y, w, h, r, g, b, a", kAddNativeTextRectDoc).c_str());
    cls.def("add_native_text_rect_uv", &add_native_text_rect_uv, pyb::arg("x"), pyb::arg("y"), pyb::arg("w"),
            pyb::arg("h"), pyb::arg("u0"), pyb::arg("v0"), pyb::arg("u1"), pyb::arg("v1"), pyb::arg("r"),
            pyb::arg("g"), pyb::arg("b"), pyb::arg("a"),
            scene_method_doc("add_native_text_rect_uv", "x, y, w, h, u0, v0, u1, v1, r, g, b, a",
                             kAddNativeTextRectUvDoc).c_str());
    // No pyb::arg names are given because the function receives raw args and kwargs and matches
    // the names itself; the signature text is the part users see.
    cls.def("add_native_text_rect_uv_halo", &add_native_text_rect_uv_halo,
            scene_method_doc("add_native_text_rect_uv_halo",
                             "x, y, w, h, u0, v0, u1, v1, r, g, b, a, halo_r, halo_g, halo_b, halo_a, halo_width, "
                             "rotation=0.0", kAddNativeTextRectUvHaloDoc)
                .c_str());
    // Both options default to None rather than to a number, so leaving one out reaches set_atlas
    // as an empty optional.
    cls.def("set_native_text_atlas", &set_native_text_atlas, pyb::arg("atlas"), pyb::arg("channels") = pyb::none(),
            pyb::arg("smoothing") = pyb::none(),
            scene_method_doc("set_native_text_atlas", "atlas, channels=3, smoothing=1.0",
                             kSetNativeTextAtlasDoc).c_str());
}

}  // namespace

void contribute_scene_native_text(BindingCatalog& catalog) {
    (void)catalog;  // methods of an existing class, not catalog entries
    // add_native_text_methods has internal linkage, so this hand-over of its address is how it
    // gets called from outside the file.
    add_scene_methods(&add_native_text_methods);
}

}  // namespace qv::py::scene
