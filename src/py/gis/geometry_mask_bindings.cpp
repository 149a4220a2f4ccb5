// geometry_mask: a vector source (a GeoJSON document or a vector file's
// path) and a target raster description from Python in, a dict with the
// boolean NumPy mask, its description, its counts and its stated polarity
// out. The arguments are converted in a fixed order, so the first bad one
// is the one reported; the mask itself is the rasterisation layer's.
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "geo/rasterize/geometry_mask.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/raster_description_arguments.hpp"
#include "py/gis/raster_info_py.hpp"
#include "py/gis/vector_source_json.hpp"

namespace qv::py::gis {

namespace {

pyb::dict geometry_mask_result_to_py(const geo::rasterize::GeometryMaskResult& result) {
    pyb::array_t<bool> mask(
        {static_cast<pyb::ssize_t>(result.info.height), static_cast<pyb::ssize_t>(result.info.width)});
    // The flags are 0 or 1, one byte each: the layout of a NumPy bool.
    static_assert(sizeof(bool) == sizeof(std::uint8_t));
    if (!result.mask.empty()) std::memcpy(mask.mutable_data(), result.mask.data(), result.mask.size());
    pyb::dict out;
    out["mask"] = mask;
    out["info"] = raster_info_to_py_dict(result.info);
    out["mask_polarity"] = pyb::str(std::string(geo::rasterize::mask_polarity_name(result.polarity)));
    out["true_count"] = pyb::int_(result.true_count);
    out["false_count"] = pyb::int_(result.false_count);
    out["crop_window"] = pyb::none();
    out["warnings"] = warnings_to_py(result.warnings);
    return out;
}

pyb::dict geometry_mask_py(const pyb::object& geometries, const pyb::object& target_info, const pyb::object& invert,
                           const pyb::object& all_touched, const pyb::object& mask_polarity) {
    const bool invert_flag = bool_argument(invert, "invert");
    const bool touched = bool_argument(all_touched, "all_touched");
    const std::string polarity = text_argument(mask_polarity, "mask_polarity");
    const nlohmann::json source = vector_source_to_json(geometries);
    const geo::gis::RasterInfo target = raster_info_from_py(target_info, RasterInfoReader::Rasterisation);
    return geometry_mask_result_to_py(
        unwrap_gis(geo::rasterize::geometry_mask(source, target, invert_flag, touched, polarity)));
}

}  // namespace

void contribute_geometry_mask(BindingCatalog& catalog) {
    // The str default is made with the module: the catalog outlives the
    // interpreter and must hold no Python object.
    catalog.add_function("geometry_mask", [](pyb::module_& m) {
        return pyb::cpp_function(
            &geometry_mask_py, pyb::name("geometry_mask"), pyb::scope(m), pyb::arg("geometries"),
            pyb::arg("target_info"), pyb::kw_only(), pyb::arg("invert") = pyb::bool_(false),
            pyb::arg("all_touched") = pyb::bool_(false), pyb::arg("mask_polarity") = pyb::str("true_inside"),
            pyb::doc(signature_doc("geometry_mask",
                                   "geometries, target_info, *, invert=False, all_touched=False, "
                                   "mask_polarity=\"true_inside\"",
                                   "A boolean mask of the cells the Polygon and MultiPolygon features of a GeoJSON "
                                   "source (or a vector file's path) cover on the grid of the target raster "
                                   "description, True inside unless the polarity or invert says otherwise.")
                         .c_str()));
    });
}

}  // namespace qv::py::gis
