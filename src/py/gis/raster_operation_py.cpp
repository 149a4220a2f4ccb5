/*
 * Converts raster operation results and affine transforms to Python objects, and parses the
 * resampling method, with unwrap_gis turning a refusal into an exception.
 */
#include "py/gis/raster_operation_py.hpp"

#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/raster_arguments.hpp"
#include "py/gis/raster_info_py.hpp"

namespace qv::py::gis {

pyb::dict raster_operation_to_py(const geo::warp::RasterOperationResult& result) {
    pyb::dict out;
    out["array"] = raster_array_to_py(result.array);
    out["info"] = raster_info_to_py_dict(result.info);
    out["resampling"] = pyb::str(result.method);
    // Separate from the "warnings" inside "info", which belong to the record.
    out["diagnostics"] = warnings_to_py(result.diagnostics);
    return out;
}

geo::gis::ResamplingMethod resampling_method_argument(const std::optional<std::string>& text) {
    // Absent text takes the same route as given text, so parse alone decides what is refused.
    return unwrap_gis(geo::gis::ResamplingMethod::parse(text.value_or(std::string())));
}

pyb::tuple transform_to_py_tuple(const geo::gis::AffineTransform& transform) {
    const auto& k = transform.coefficients();
    return pyb::make_tuple(k[0], k[1], k[2], k[3], k[4], k[5]);
}

}  // namespace qv::py::gis
