// render_adjudication_pair: the fixed reference scene path-traced and drawn
// by the production raster path, for judging the raster renderer against
// the path tracer. The interpreter lock stays held for the whole call.
#include <cstdint>

#include "py/binding_catalog.hpp"
#include "py/path_tracing/adjudication_pair_call.hpp"
#include "py/path_tracing_arguments.hpp"

namespace qv::py::path_tracing {

namespace {

// One constant serves both the catalog key and the Python function's name, so the two cannot drift
// apart.
constexpr const char* kAdjudicationPairName = "render_adjudication_pair";
// Text for the docstring only. The working defaults are the pyb::arg values in
// contribute_adjudication_pair, so a changed default has to be written in both places.
constexpr const char* kAdjudicationPairParameters = "width, height, spp, certificate=None, cache=None";
constexpr const char* kAdjudicationPairProse =
    "Render the adjudication pair: high-spp path-traced ground truth and the\n"
    "raster render of the same ReferenceSceneDesc.\n"
    "\n"
    "Returns `(pt_rgba, raster_rgba, meta)` where both arrays are\n"
    "`(height, width, 4) uint8` and `meta` is `{\"pt\": {...}, \"raster\": {...}}`\n"
    "with identical camera/light fields for both paths (single scene source).";

// Converts width, height and spp in that order, so the first bad one is the one reported. Zero
// passes here and is refused later by adjudication_pair_call; certificate and cache are handed on
// as the Python objects they came as.
pyb::object render_adjudication_pair_binding(const pyb::object& width, const pyb::object& height,
                                             const pyb::object& spp, const pyb::object& certificate,
                                             const pyb::object& cache) {
    // The path tracers' conversions: callers match on their texts.
    const std::uint32_t w = tracing::named_argument("width", [&] { return tracing::to_u32(width); });
    const std::uint32_t h = tracing::named_argument("height", [&] { return tracing::to_u32(height); });
    const std::uint32_t samples = tracing::named_argument("spp", [&] { return tracing::to_u32(spp); });
    return adjudication_pair_call(w, h, samples, certificate, cache);
}

}  // namespace

// Registers a callback that builds the function once it is given a module. The string from
// signature_doc is a temporary that lives to the end of the full expression, which is long enough
// because pybind11 copies the docstring while it constructs the cpp_function.
void contribute_adjudication_pair(BindingCatalog& catalog) {
    catalog.add_function(kAdjudicationPairName, [](pyb::module_& m) {
        return pyb::cpp_function(&render_adjudication_pair_binding, pyb::name(kAdjudicationPairName),
                                 pyb::scope(m), pyb::arg("width"), pyb::arg("height"), pyb::arg("spp"),
                                 pyb::arg("certificate") = pyb::none(), pyb::arg("cache") = pyb::none(),
                                 pyb::doc(signature_doc(kAdjudicationPairName, kAdjudicationPairParameters,
                                                        kAdjudicationPairProse)
                                              .c_str()));
    });
}

}  // namespace qv::py::path_tracing
