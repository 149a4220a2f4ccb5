// rasterize_vectors: GeoJSON (a document, or a vector file by its path) and
// a target raster description from Python in, a dict with the burned NumPy
// array and its description out. The arguments are converted in a fixed
// order, so the first bad one is the one reported; the burn itself is the
// rasterisation layer's.
#include <cctype>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/util/debug_text.hpp"
#include "geo/gis/raster_values.hpp"
#include "geo/rasterize/rasterize_vectors.hpp"
#include "py/arguments.hpp"
#include "py/owned_array.hpp"
#include "py/binding_catalog.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/py_json.hpp"
#include "py/gis/raster_arguments.hpp"
#include "py/gis/raster_description_arguments.hpp"
#include "py/gis/raster_info_py.hpp"
#include "py/exceptions.hpp"
#include "py/gis/rasterize_source_py.hpp"

namespace qv::py::gis {

namespace {

using geo::gis::GisError;
using nlohmann::json;
namespace rasterize = geo::rasterize;

// One number for every feature, or a sequence (not a text) of numbers.
std::vector<double> burn_values_argument(const pyb::handle& value) {
    if (const auto number = float_or_nothing(value)) return {*number};
    const auto refuse = [] {
        raise_gis_error(
            GisError::invalid_argument("invalid_argument: burn_values must be a number or numeric sequence"));
    };
    if (PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr()) || !PySequence_Check(value.ptr())) refuse();
    // A snapshot of the items: a conversion cannot free one under the walk.
    const pyb::object items = pyb::reinterpret_steal<pyb::object>(PySequence_List(value.ptr()));
    if (!items) {
        clear_conversion_error();
        refuse();
    }
    std::vector<double> values;
    for (const pyb::handle item : pyb::reinterpret_borrow<pyb::list>(items)) {
        const auto number = float_or_nothing(item);
        if (!number) refuse();
        values.push_back(*number);
    }
    return values;
}

rasterize::MergeAlg merge_alg_argument(const std::string& text) {
    if (text == "replace") return rasterize::MergeAlg::Replace;
    if (text == "add") return rasterize::MergeAlg::Add;
    raise_gis_error(GisError::invalid_argument("invalid_argument: merge_alg must be 'replace' or 'add'"));
}

geo::gis::DType raster_dtype_argument(const std::string& text) {
    std::string lowered = text;
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (std::uint8_t i = 0; i < 7; ++i) {
        const auto dtype = static_cast<geo::gis::DType>(i);
        if (geo::gis::dtype_name(dtype) == lowered) return dtype;
    }
    raise_gis_error(
        GisError::unsupported_dtype("unsupported_dtype: unsupported raster dtype " + foundation::util::debug_quote(text)));
}

// The samples handed to NumPy as they are: a 4000 x 4000 grid is not
// copied into a second buffer.
pyb::object burnt_array(rasterize::RasterizeResult& result) {
    const std::vector<pyb::ssize_t> shape = {static_cast<pyb::ssize_t>(result.height),
                                             static_cast<pyb::ssize_t>(result.width)};
    return std::visit([&](auto& values) -> pyb::object { return owned_array(std::move(values), shape); },
                      result.samples.samples());
}

pyb::dict rasterize_result_to_py(rasterize::RasterizeResult result) {
    const auto& k = result.transform;
    const auto& b = result.bounds;
    pyb::dict out;
    out["array"] = burnt_array(result);
    out["info"] = raster_info_to_py_dict(result.info);
    out["target_shape"] = pyb::make_tuple(result.height, result.width);
    out["target_transform"] = pyb::make_tuple(k[0], k[1], k[2], k[3], k[4], k[5]);
    out["target_bounds"] = pyb::make_tuple(b.left, b.bottom, b.right, b.top);
    out["dtype"] = pyb::str(std::string(geo::gis::dtype_name(result.dtype)));
    out["fill"] = pyb::float_(result.fill);
    out["burned_pixels"] = pyb::int_(result.burned_pixels);
    out["all_touched"] = pyb::bool_(result.all_touched);
    out["merge_alg"] = pyb::str(std::string(rasterize::merge_alg_name(result.merge_alg)));
    out["warnings"] = warnings_to_py(result.warnings);
    return out;
}

pyb::dict rasterize_vectors_py(const pyb::object& vectors, const pyb::object& target_info, const pyb::object& value,
                               const pyb::object& attribute, const pyb::object& burn_values, const pyb::object& dtype,
                               const pyb::object& fill, const pyb::object& all_touched, const pyb::object& merge_alg) {
    rasterize::RasterizeOptions options;
    options.value = double_argument(value, "value");
    options.attribute = optional_text_argument(attribute, "attribute");
    const std::string dtype_text = text_argument(dtype, "dtype");
    options.fill = double_argument(fill, "fill");
    options.all_touched = bool_argument(all_touched, "all_touched");
    const std::string merge_text = text_argument(merge_alg, "merge_alg");
    RasterizeSourcePy source = rasterize_source_from_py(vectors);
    const geo::gis::RasterInfo target = raster_info_from_py(target_info, RasterInfoReader::Rasterisation);
    if (!burn_values.is_none()) options.burn_values = burn_values_argument(burn_values);
    options.merge_alg = merge_alg_argument(merge_text);
    options.dtype = raster_dtype_argument(dtype_text);
    return rasterize_result_to_py(unwrap_gis(rasterize::rasterize_vectors(std::move(source.document), target, options, source.read)));
}

}  // namespace

void contribute_rasterize(BindingCatalog& catalog) {
    // The float and str defaults are made with the module: the catalog
    // outlives the interpreter and must hold no Python object.
    catalog.add_function("rasterize_vectors", [](pyb::module_& m) {
        return pyb::cpp_function(
            &rasterize_vectors_py, pyb::name("rasterize_vectors"), pyb::scope(m), pyb::arg("vectors"),
            pyb::arg("target_info"), pyb::kw_only(), pyb::arg("value") = pyb::float_(1.0),
            pyb::arg("attribute") = pyb::none(), pyb::arg("burn_values") = pyb::none(),
            pyb::arg("dtype") = pyb::str("uint8"), pyb::arg("fill") = pyb::float_(0.0),
            pyb::arg("all_touched") = pyb::bool_(false), pyb::arg("merge_alg") = pyb::str("replace"),
            pyb::doc(signature_doc("rasterize_vectors",
                                   "vectors, target_info, *, value=1.0, attribute=None, burn_values=None, "
                                   "dtype=\"uint8\", fill=0.0, all_touched=False, merge_alg=\"replace\"",
                                   "Burns the Polygon and MultiPolygon features of a GeoJSON source (or a vector "
                                   "file's path) into a one-band grid laid out like the target raster description.")
                         .c_str()));
    });
}

}  // namespace qv::py::gis
