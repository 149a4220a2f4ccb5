// The OverlayLayer class and its two factories.
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include <pybind11/numpy.h>

#include "render/colormap/gpu/colormap1d.hpp"
#include "gpu/context/gpu_context.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/overlay/overlay_layer_object.hpp"

namespace qv::py::overlay {

namespace {

using render::overlay::OverlayLayer;

// The layer of an instance a factory made; nullptr for an instance made
// with __new__ alone, whose storage holds no layer yet (reading it would
// read uninitialised memory), and for other objects.
const OverlayLayer* made_layer(const pyb::handle& value) {
    // This test must come first: the cast below is valid only for an object that pybind11 laid out
    // for this class.
    if (!pyb::isinstance<PyOverlayLayer>(value)) return nullptr;
    auto* instance = reinterpret_cast<pyb::detail::instance*>(value.ptr());
    auto holder = instance->get_value_and_holder(pyb::detail::get_type_info(typeid(PyOverlayLayer)));
    // The first test rejects a missing value pointer, the second a holder that was not
    // constructed. Only after both may the value be read.
    if (!holder || !holder.holder_constructed()) return nullptr;
    // The pointer leads into the Python object and is good only while that object lives, so
    // callers use it at once or copy the layer.
    return &holder.value_ptr<PyOverlayLayer>()->layer;
}

// Turns the null of made_layer into a TypeError. The properties, __repr__ and the cache identity
// all reach the layer through here.
const OverlayLayer& layer_of(const pyb::handle& self) {
    const OverlayLayer* layer = made_layer(self);
    if (layer == nullptr)
        throw pyb::type_error("OverlayLayer holds no layer: make one with from_colormap1d or from_raster_rgba");
    return *layer;
}

// The first line, closed by the "--" line, is the form from which Python reads a text signature.
// The "domain=..." in it stands for the default (0.0, 1.0) given in overlay_layer_type.
constexpr const char* kFromColormapDoc =
    "from_colormap1d(colormap, strength=1.0, offset=0.0, blend_mode='Alpha', domain=...)\n--\n\n"
    "Create an overlay sourced from a 1D colormap.";
constexpr const char* kFromRasterDoc =
    "from_raster_rgba(rgba, strength=1.0)\n--\n\n"
    "Nearest-cell, display-sRGB RGBA colours in terrain UV space.\n\n"
    "The rows run as the terrain's heights do: row 0 lies on the terrain's southern edge, beside the "
    "heights' row 0, columns west to east. A north-up raster (read_raster, rasterize_vectors onto its grid) "
    "takes rgba[::-1], or quarvex.raster_terrain.terrain_inputs_from_raster for heights and overlays at once.";

// The arguments arrive as plain objects and are converted by hand, in signature order, so an error
// names the first one that is unusable.
PyOverlayLayer from_colormap1d(const pyb::object& colormap_arg, const pyb::object& strength_arg,
                               const pyb::object& offset_arg, const pyb::object& blend_arg,
                               const pyb::object& domain_arg) {
    if (!pyb::isinstance<render::colormap::Colormap1D>(colormap_arg))
        throw pyb::type_error("argument 'colormap' must be Colormap1D, not " + python_type_name(colormap_arg));
    // Borrowed, not copied: the reference stays good because colormap_arg holds the Python object
    // through the whole call.
    const auto& ramp = colormap_arg.cast<const render::colormap::Colormap1D&>();
    const float strength = float_argument(strength_arg, "strength");
    const float offset = float_argument(offset_arg, "offset");
    const std::string blend = text_argument(blend_arg, "blend_mode");
    // Asking for 2 items is what allows domain[0] and domain[1] to be read below.
    const std::vector<pyb::object> domain = sequence_argument(domain_arg, "domain", 2);
    const float min = float_argument(domain[0], "domain");
    const float max = float_argument(domain[1], "domain");
    // The range and the blend mode name are not examined here; the native factory receives them as
    // given and its refusal is raised by unwrap.
    return PyOverlayLayer{unwrap(OverlayLayer::from_colormap1d(ramp, strength, offset, blend, {min, max}))};
}

PyOverlayLayer from_raster_rgba(const pyb::object& rgba_arg, const pyb::object& strength_arg) {
    using ByteArray = pyb::array_t<std::uint8_t>;
    // The order matters: the cast that reads ndim relies on the first test having found an array.
    // The dtype is tested, not converted, so a list or a float array is a TypeError rather than
    // being turned into bytes.
    if (!pyb::isinstance<pyb::array>(rgba_arg) || !pyb::isinstance<ByteArray>(rgba_arg) ||
        rgba_arg.cast<pyb::array>().ndim() != 3)
        throw pyb::type_error("argument 'rgba' must be a 3-dimensional numpy.ndarray of uint8, not " +
                              python_type_name(rgba_arg));
    const float strength = float_argument(strength_arg, "strength");
    // Refused before the array's shape is looked at.
    unwrap(render::overlay::check_raster_strength(strength));

    const auto array = rgba_arg.cast<pyb::array>();
    // Shapes such as (0, 8, 4) and (8, 8, 3) stop here, before a GPU context is asked for, so they
    // give the same error on a machine without a usable device.
    if (array.shape(0) <= 0 || array.shape(1) <= 0 || array.shape(2) != 4)
        raise_exception(PyExc_ValueError, "rgba must have nonempty shape (height, width, 4)");
    auto ctx = gpu::context::try_ctx();
    if (!ctx) raise(ctx.error());
    constexpr auto kU32Max = static_cast<pyb::ssize_t>(std::numeric_limits<std::uint32_t>::max());
    // Both sizes are compared before they are narrowed to 32 bits below; a width of 4294967297
    // would otherwise turn into 1.
    if (array.shape(1) > kU32Max) raise_exception(PyExc_ValueError, "rgba width exceeds u32");
    if (array.shape(0) > kU32Max) raise_exception(PyExc_ValueError, "rgba height exceeds u32");

    // Row-major copy whatever the strides are.
    const auto height = static_cast<std::uint32_t>(array.shape(0));
    const auto width = static_cast<std::uint32_t>(array.shape(1));
    // The view refers to the array's data without owning it; rgba_arg keeps that data alive during
    // the loop.
    const auto cells = rgba_arg.cast<ByteArray>().unchecked<3>();
    // The first factor is widened to size_t so that the product is not computed in 32 bits: 70000
    // by 70000 cells need 19600000000 bytes.
    std::vector<std::uint8_t> bytes(std::size_t{width} * height * 4);
    std::size_t at = 0;
    // Writes cell (y, x), channel c, at (y * width + x) * 4 + c: with width 3, cell (1, 2) starts
    // at byte 20. Rows are copied in the order given, without a flip, and a reversed view such as
    // rgba[::-1] reads correctly because the view follows negative strides.
    for (pyb::ssize_t y = 0; y < cells.shape(0); ++y)
        for (pyb::ssize_t x = 0; x < cells.shape(1); ++x)
            for (pyb::ssize_t c = 0; c < 4; ++c) bytes[at++] = cells(y, x, c);

    auto table = render::colormap::ColormapLUT::new_raster_rgba((*ctx)->device(), (*ctx)->queue(), width, height, bytes);
    // A failure to make the table is raised as RuntimeError, apart from the ValueError used for
    // shapes, since the arguments have already passed their checks by now.
    if (!table) raise_as(PyExc_RuntimeError, table.error(), ErrorText::Bare);
    // The table is moved into shared, constant storage, so its contents are not copied again and
    // cannot be changed through the layer.
    auto shared = std::make_shared<const render::colormap::ColormapLUT>(std::move(*table));
    return PyOverlayLayer{unwrap(OverlayLayer::from_raster(std::move(shared), strength))};
}

// Everything the terrain draws from a layer, the table by the digest of its
// texels rather than by the object, so equal layers made apart key alike.
pyb::dict cache_identity(const pyb::handle& self) {
    // An instance without a layer raises here, so it does not yield a key.
    const OverlayLayer& layer = layer_of(self);
    const auto [lo, hi] = layer.domain();
    pyb::dict out;
    out["kind"] = std::string(layer.kind());
    // The key is present even when the layer has no table, so every identity dict has the same six
    // keys.
    out["texels_sha256"] = layer.table() ? layer.table()->content_digest : std::string();
    out["domain"] = pyb::make_tuple(lo, hi);
    // Any further property that affects drawing has to be added to this dict too, or two layers
    // that draw differently would share a cache key.
    out["strength"] = layer.strength();
    out["offset"] = layer.offset();
    out["blend_mode"] = std::string(render::overlay::blend_mode_name(layer.blend_mode()));
    return out;
}

}  // namespace

// The static local builds the class on the first call only; later calls return the same type
// object, whatever module they pass.
pyb::object overlay_layer_type(pyb::module_& m) {
    static pyb::object type = [&] {
        // No constructor is bound, so calling OverlayLayer() raises a TypeError and the two static
        // factories are the normal way to get an instance.
        pyb::class_<PyOverlayLayer> cls(m, "OverlayLayer", "Overlay layer configuration used by the terrain renderer.");
        // The defaults become Python objects here and pass through the same converters as the
        // caller's own values.
        cls.def_static("from_colormap1d", &from_colormap1d, pyb::arg("colormap"), pyb::arg("strength") = 1.0,
                       pyb::arg("offset") = 0.0, pyb::arg("blend_mode") = "Alpha",
                       pyb::arg("domain") = pyb::make_tuple(0.0, 1.0), kFromColormapDoc);
        cls.def_static("from_raster_rgba", &from_raster_rgba, pyb::arg("rgba"), pyb::arg("strength") = 1.0,
                       kFromRasterDoc);
        // The getters take a bare handle rather than a PyOverlayLayer reference, so that layer_of
        // can check the instance before anything reads its value.
        cls.def_property_readonly(
            "kind", [](const pyb::handle& self) { return std::string(layer_of(self).kind()); },
            "Kind of overlay source (`Colormap1D` or `RasterRGBA`).");
        cls.def_property_readonly(
            "domain", [](const pyb::handle& self) {
                // The bindings name a local copy of the pair, which is then returned as a tuple
                // and so cannot be altered in place from Python.
                const auto [lo, hi] = layer_of(self).domain();
                return pyb::make_tuple(lo, hi);
            },
            "Domain used when sampling the source colormap.");
        cls.def_property_readonly(
            "offset", [](const pyb::handle& self) { return layer_of(self).offset(); },
            "Overlay value offset applied before sampling.");
        cls.def_property_readonly(
            "strength", [](const pyb::handle& self) { return layer_of(self).strength(); }, "Overlay strength multiplier.");
        cls.def_property_readonly(
            "blend_mode", [](const pyb::handle& self) {
                return std::string(render::overlay::blend_mode_name(layer_of(self).blend_mode()));
            },
            "Overlay blend mode.");
        cls.def_property_readonly(
            "colormap",
            [](const pyb::handle& self) -> pyb::object {
                // Returns a new Colormap1D copied from the layer's own, so it does not depend on
                // the layer's lifetime. It also means two reads give two distinct objects.
                if (const auto* ramp = layer_of(self).colormap()) return pyb::cast(render::colormap::Colormap1D(*ramp));
                return pyb::none();
            },
            "Return the backing colormap if available.");
        cls.def("__repr__", [](const pyb::handle& self) { return layer_of(self).repr(); }, "__repr__($self)\n--\n\n");
        // A layer never changes once made, so a copy is the layer itself:
        // settings dataclasses holding layers go through dataclasses.asdict.
        cls.def("__copy__", [](const pyb::object& self) { return self; }, "__copy__($self)\n--\n\n");
        // The memo is accepted because Python's copy module passes one, but it goes unused:
        // returning self creates nothing to record.
        cls.def(
            "__deepcopy__", [](const pyb::object& self, const pyb::object&) { return self; }, pyb::arg("_memo"),
            "__deepcopy__($self, _memo)\n--\n\n");
        cls.def("_cache_identity", &cache_identity, "_cache_identity($self)\n--\n\n"
                "What a render cache keys this layer by: kind, digest of the table's texels, domain, strength, "
                "offset and blend mode.");
        return pyb::object(cls);
    }();
    return type;
}

// Looks at the type only, so it is true even for an instance made with __new__ alone, for which
// native_overlay_layer returns nothing.
bool is_overlay_layer(const pyb::handle& value) { return pyb::isinstance<PyOverlayLayer>(value); }

// Returns a copy, so the caller may keep it after the Python object is gone. The empty result
// covers both a foreign object and an instance without a layer.
std::optional<render::overlay::OverlayLayer> native_overlay_layer(const pyb::handle& value) {
    if (const render::overlay::OverlayLayer* layer = made_layer(value)) return *layer;
    return std::nullopt;
}

// The name must match a class slot in the registration order, and the type is created only when
// register_in_order reaches that slot.
void contribute_overlay(BindingCatalog& catalog) { catalog.add_class("OverlayLayer", &overlay_layer_type); }

}  // namespace qv::py::overlay
