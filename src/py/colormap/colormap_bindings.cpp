// The Colormap1D class: a colour ramp from user colour stops, held on the
// GPU as a look-up texture. Instances come from Colormap1D.from_stops.
#include <string>
#include <vector>

#include "render/colormap/color_stops.hpp"
#include "render/colormap/gpu/colormap1d.hpp"
#include "gpu/context/gpu_context.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"

namespace qv::py::colormap {

namespace {

using render::colormap::Colormap1D;

constexpr const char* kFromStopsDoc =
    "from_stops(stops, domain, srgb=False)\n--\n\n"
    "Create a colormap from color stops.\n"
    "\n"
    "Args:\n"
    "    stops: List of (value, color) tuples, color as \"#RRGGBB\"\n"
    "    domain: (min, max) value range\n"
    "    srgb: Decode stop colors as sRGB when sampling (correct: hex\n"
    "        colors are display-space). Defaults to False, which keeps the\n"
    "        legacy behavior of lighting display-space bytes as if they\n"
    "        were linear \xE2\x80\x94 existing goldens pin that output, so the\n"
    "        correct decode is opt-in until a major release flips it.";

// Checks only the structure: a sequence of pairs, each a number and a text. The colour text is
// passed on unparsed and the stops keep the caller's order, so any objection to their content
// comes from the bake.
std::vector<render::colormap::ColorStop> color_stops_argument(const pyb::handle& value) {
    std::vector<render::colormap::ColorStop> stops;
    for (const pyb::object& item : sequence_argument(value, "stops")) {
        // The required length of 2 is what makes both index accesses below valid.
        const std::vector<pyb::object> pair = sequence_argument(item, "stops", 2);
        stops.push_back({float_argument(pair[0], "stops"), text_argument(pair[1], "stops")});
    }
    return stops;
}

// The arguments and the bake come before the GPU context, so bad stops are reported even where no
// GPU is available.
Colormap1D colormap_from_stops(const pyb::object& stops_arg, const pyb::object& domain_arg,
                               const pyb::object& srgb_arg) {
    std::vector<render::colormap::ColorStop> stops = color_stops_argument(stops_arg);
    const std::vector<pyb::object> domain = sequence_argument(domain_arg, "domain", 2);
    const float min = float_argument(domain[0], "domain");
    const float max = float_argument(domain[1], "domain");
    const bool srgb = bool_argument(srgb_arg, "srgb");

    // The stops are moved away here and must not be used afterwards.
    auto baked = render::colormap::bake_color_stops(std::move(stops), min, max);
    if (!baked) raise(baked.error());
    auto ctx = gpu::context::try_ctx();
    if (!ctx) raise(ctx.error());
    // The same min and max go to the bake and to the texture object, so the domain Python reads
    // back is the one the colours were baked for.
    auto made = Colormap1D::create((*ctx)->device(), (*ctx)->queue(), std::move(*baked), min, max, srgb);
    if (!made) raise(made.error(), ErrorText::Display);
    return std::move(*made);
}

pyb::object colormap1d_type(pyb::module_& m) {
    // The class is registered once and reused. No __init__ is defined, so calling Colormap1D()
    // from Python raises TypeError and from_stops is the way to get an instance.
    static pyb::object type = [&] {
        pyb::class_<Colormap1D> cls(m, "Colormap1D", pyb::is_final());
        cls.def_static("from_stops", &colormap_from_stops, pyb::arg("stops"), pyb::arg("domain"),
                       pyb::arg("srgb") = false, kFromStopsDoc);
        cls.def_property_readonly(
            "domain", [](const Colormap1D& c) { return pyb::make_tuple(c.domain().first, c.domain().second); },
            "Get the domain (min, max).");
        cls.def("__repr__", &Colormap1D::repr, "__repr__($self)\n--\n\n");
        return pyb::object(cls);
    }();
    return type;
}

}  // namespace

void contribute_colormap(BindingCatalog& catalog) { catalog.add_class("Colormap1D", &colormap1d_type); }

}  // namespace qv::py::colormap
