// The resampling and alignment functions within one CRS: resample_raster
// (a file or a NumPy array to a shape or resolution), align_raster_to and
// its second name align_raster_grid (a file onto a target raster's grid),
// and assert_grid_compatible, which reports grid differences instead of
// raising them.
#include <optional>
#include <string>

#include "geo/raster_read/pixel_reader.hpp"
#include "geo/warp/raster_alignment.hpp"
#include "geo/warp/raster_resample.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/raster_arguments.hpp"
#include "py/gis/raster_info_py.hpp"
#include "py/gis/raster_operation_py.hpp"
#include "py/gis/without_gil.hpp"

namespace qv::py::gis {

namespace {

// The array form first; any refusal of it is dropped and the value must then
// be a raster source.
std::optional<geo::gis::RasterArray> array_or_nothing(const pyb::handle& source) {
    try {
        return extract_raster_array(source);
    } catch (pyb::error_already_set&) {
        return std::nullopt;
    } catch (const pyb::builtin_exception&) {
        return std::nullopt;
    }
}

pyb::dict resample_raster_py(const pyb::object& source, const pyb::object& shape_or_resolution,
                             const pyb::object& method) {
    const auto name = optional_text_argument(method, "method");
    const geo::gis::ResampleTarget target = extract_resample_target(shape_or_resolution);
    const geo::gis::ResamplingMethod chosen = resampling_method_argument(name);
    if (auto array = array_or_nothing(source)) {
        return raster_operation_to_py(
            unwrap_grid(without_gil([&] { return geo::warp::resample_array(*array, target, chosen); })));
    }
    // A source dict's categorical flag is read but not enforced here: the
    // caller names the method of a resize explicitly.
    const RasterSourceArgument raster = extract_raster_source_arg(source);
    const auto pixels = unwrap_gis(without_gil([&] { return geo::raster_read::read_raster_data(raster.path); }));
    return raster_operation_to_py(
        unwrap_grid(without_gil([&] { return geo::warp::resample_raster(pixels.info, pixels.array, target, chosen); })));
}

pyb::dict align_raster_py(const pyb::object& source, const pyb::object& target_info, const pyb::object& resampling) {
    const auto name = optional_text_argument(resampling, "resampling");
    const RasterSourceArgument raster = extract_raster_source_arg(source);
    const RasterInfoSource target = extract_raster_info_source(target_info);
    const geo::gis::ResamplingMethod chosen = resampling_method_argument(name);
    if (auto refused = geo::warp::check_categorical_method(raster.categorical, chosen); !refused) {
        raise_gis_error(std::move(refused).error());
    }
    const auto pixels = unwrap_gis(without_gil([&] { return geo::raster_read::read_raster_data(raster.path); }));
    return raster_operation_to_py(
        unwrap_grid(without_gil([&] { return geo::warp::align_raster(pixels.info, pixels.array, target.info, chosen); })));
}

pyb::dict assert_grid_compatible_py(const pyb::object& left, const pyb::object& right,
                                    const pyb::object& compare_nodata) {
    const bool nodata = bool_argument(compare_nodata, "compare_nodata");
    const RasterInfoSource a = extract_raster_info_source(left);
    const RasterInfoSource b = extract_raster_info_source(right);
    const auto differences = geo::warp::grid_differences(a.info, b.info, nodata);
    pyb::dict out;
    out["compatible"] = pyb::bool_(differences.empty());
    out["diagnostics"] = warnings_to_py(differences);
    return out;
}

}  // namespace

void contribute_warp(BindingCatalog& catalog) {
    add_function(catalog, "resample_raster", "source, shape_or_resolution, *, method=None", &resample_raster_py,
                 pyb::arg("source"), pyb::arg("shape_or_resolution"), pyb::kw_only(), pyb::arg("method") = pyb::none());
    for (const char* name : {"align_raster_to", "align_raster_grid"}) {
        add_function(catalog, name, "source, target_info, *, resampling=None", &align_raster_py, pyb::arg("source"),
                     pyb::arg("target_info"), pyb::kw_only(), pyb::arg("resampling") = pyb::none());
    }
    add_function(catalog, "assert_grid_compatible", "left, right, *, compare_nodata=True", &assert_grid_compatible_py,
                 pyb::arg("left"), pyb::arg("right"), pyb::kw_only(), pyb::arg("compare_nodata") = pyb::bool_(true));
}

}  // namespace qv::py::gis
