/*
 * Builds the record from the caller's values and fills the source kind, CRS and grid entries with
 * constants, so the dict has the same keys for every operation.
 */
#include "py/gis/scene_operation_py.hpp"

#include <utility>

#include "py/gis/raster_info_py.hpp"

namespace qv::py::gis {

pyb::dict operation_py(std::string_view name, std::uint64_t input_count, std::uint64_t output_count, bool changed,
                       std::vector<geo::gis::RasterWarning> warnings) {
    pyb::dict out;
    // Pointer and length are given because a string_view need not be null-terminated.
    out["name"] = pyb::str(name.data(), name.size());
    out["source_kind"] = pyb::str("memory");
    out["input_count"] = pyb::int_(input_count);
    out["output_count"] = pyb::int_(output_count);
    out["input_crs"] = pyb::none();
    out["output_crs"] = pyb::none();
    out["target_grid"] = pyb::none();
    out["changed"] = pyb::bool_(changed);
    const std::vector<geo::gis::RasterWarning> consumed = std::move(warnings);
    out["warnings"] = warnings_to_py(consumed);
    return out;
}

}  // namespace qv::py::gis
