// The CRS functions: parse_crs, inspect_crs and raster_crs (one inspection
// dict for a CRS value, a raster record or a raster file), transform_bounds
// and web_mercator_bounds (boxes as 4-tuples), and create_crs_transformer.
// They keep no state and open files only to read raster metadata.
#include <filesystem>
#include <string>
#include <system_error>

#include "geo/crs/bounds_transform.hpp"
#include "geo/crs/crs_inspection.hpp"
#include "geo/crs/crs_label.hpp"
#include "geo/crs/crs_source_text.hpp"
#include "geo/crs/crs_transform.hpp"
#include "geo/crs/web_mercator_bounds.hpp"
#include "geo/gis/affine.hpp"
#include "geo/tiff_metadata/raster_info_reader.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/gis/crs_argument.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/raster_arguments.hpp"

namespace qv::py::gis {

namespace {

using geo::gis::GisError;

// A tuple of exactly four numbers: another object is the binding layer's
// TypeError naming the argument, a tuple of another length its ValueError.
geo::gis::Bounds box_argument(const pyb::handle& value) {
    if (PyTuple_Check(value.ptr()) && PyTuple_GET_SIZE(value.ptr()) != 4) {
        raise_exception(PyExc_ValueError,
                        "expected tuple of length 4, got " + std::to_string(PyTuple_GET_SIZE(value.ptr())));
    }
    const auto n = number_tuple_argument(value, "bounds", 4);
    return {n[0], n[1], n[2], n[3]};
}

pyb::tuple box_tuple(const geo::gis::Bounds& b) { return pyb::make_tuple(b.left, b.bottom, b.right, b.top); }

pyb::dict parse_crs_py(const pyb::object& value) { return crs_inspection_to_py(geo::crs::inspect_crs_spec(required_crs(value))); }

// An existing entry is a raster to read (whatever it is: the reader opens
// regular files only, without blocking); a missing path is NotFound rather
// than a CRS parse error; anything else is CRS text.
pyb::dict inspect_text(const pyb::handle& source) {
    const std::string text = text_argument(source, "source");
    std::error_code ignored;
    const std::string path = str_path_argument(source, "source");
    if (std::filesystem::exists(path, ignored)) {
        const geo::gis::RasterInfo info = unwrap_gis(geo::tiff_metadata::read_raster_info(path));
        return crs_inspection_to_py(geo::crs::inspect_info_crs(info, "path"));
    }
    if (geo::crs::looks_like_path(text)) raise_gis_error(GisError::not_found(path));
    return crs_inspection_to_py(geo::crs::inspect_crs_spec(unwrap_gis(geo::crs::parse_crs_string(text))));
}

pyb::dict inspect_crs_py(const pyb::object& source) {
    if (pyb::isinstance<geo::gis::RasterInfo>(source)) {
        return crs_inspection_to_py(geo::crs::inspect_info_crs(source.cast<const geo::gis::RasterInfo&>(), "raster"));
    }
    if (PyUnicode_Check(source.ptr())) return inspect_text(source);
    return parse_crs_py(source);
}

pyb::dict raster_crs_py(const pyb::object& source) {
    const RasterInfoSource raster = extract_raster_info_source(source);
    return crs_inspection_to_py(geo::crs::inspect_info_crs(raster.info, raster.kind));
}

pyb::tuple transform_bounds_py(const pyb::object& src_crs, const pyb::object& dst_crs, const pyb::object& bounds,
                               const pyb::object& densify) {
    const geo::gis::Bounds box = box_argument(bounds);
    const std::uint32_t steps = densify.is_none() ? 1 : u32_argument(densify, "densify");
    const geo::gis::Bounds checked = unwrap_gis(geo::gis::affine::validate_bounds_tuple(box, false));
    const geo::crs::CrsSpec source = required_crs(src_crs);
    const geo::crs::CrsSpec target = required_crs(dst_crs);
    return box_tuple(unwrap_gis(geo::crs::transform_bounds_densified(checked, source, target, steps)));
}

pyb::tuple web_mercator_bounds_py(const pyb::object& bounds, const pyb::object& src_crs) {
    const geo::gis::Bounds box = unwrap_gis(geo::crs::check_web_mercator_box(box_argument(bounds)));
    const geo::crs::CrsSpec source = required_crs(src_crs);
    return box_tuple(unwrap_gis(geo::crs::web_mercator_bounds(box, source)));
}

pyb::object create_crs_transformer_py(const pyb::object& src_crs, const pyb::object& dst_crs,
                                      const pyb::object& always_xy) {
    const bool xy = bool_argument(always_xy, "always_xy");
    geo::crs::CrsSpec source = required_crs(src_crs);
    geo::crs::CrsSpec target = required_crs(dst_crs);
    return pyb::cast(unwrap_gis(geo::crs::CrsTransform::create(std::move(source), std::move(target), xy)));
}

}  // namespace

void contribute_crs_functions(BindingCatalog& catalog) {
    add_function(catalog, "parse_crs", "value", &parse_crs_py, pyb::arg("value"));
    add_function(catalog, "inspect_crs", "source", &inspect_crs_py, pyb::arg("source"));
    add_function(catalog, "raster_crs", "source", &raster_crs_py, pyb::arg("source"));
    add_function(catalog, "transform_bounds", "src_crs, dst_crs, bounds, *, densify=None", &transform_bounds_py,
                 pyb::arg("src_crs"), pyb::arg("dst_crs"), pyb::arg("bounds"), pyb::kw_only(),
                 pyb::arg("densify") = pyb::none());
    add_function(catalog, "web_mercator_bounds", "bounds, src_crs", &web_mercator_bounds_py, pyb::arg("bounds"),
                 pyb::arg("src_crs"));
    add_function(catalog, "create_crs_transformer", "src_crs, dst_crs, *, always_xy=True", &create_crs_transformer_py,
                 pyb::arg("src_crs"), pyb::arg("dst_crs"), pyb::kw_only(), pyb::arg("always_xy") = pyb::bool_(true));
}

}  // namespace qv::py::gis
