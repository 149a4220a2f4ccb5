// prepare_population_raster: counts or densities as a float32 scene layer,
// optionally on a target grid and rescaled to 0..1.
#include <optional>
#include <string>
#include <utility>

#include "geo/scene_domain/f32_raster.hpp"
#include "geo/scene_domain/population_values.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/raster_arguments.hpp"
#include "py/gis/raster_description_arguments.hpp"
#include "py/gis/raster_info_py.hpp"
#include "py/gis/raster_source_arguments.hpp"
#include "py/gis/scene_operation_py.hpp"

namespace qv::py::gis {

namespace {

pyb::dict prepare_population_raster_py(const pyb::object& source_arg, const pyb::object& target_arg,
                                       const pyb::object& normalization_arg) {
    const std::optional<std::string> normalization = optional_text_argument(normalization_arg, "normalization");
    RasterSource source = raster_source_from_py(source_arg, RasterInfoReader::SceneDomain);
    // The source values are checked before any resizing, so a bad cell is refused even if the
    // target grid would have dropped it.
    unwrap_gis(geo::scene_domain::check_population_values(source.array));

    geo::gis::RasterArray array = std::move(source.array);
    geo::gis::RasterInfo info = std::move(source.info);
    // Remembered for the operation record, whose flag is set for any target, even one whose size
    // already matches.
    const bool has_target = !target_arg.is_none();
    if (has_target) {
        // The target's description replaces the source's entirely, so the warnings returned at the
        // end are then the target's too.
        info = raster_info_from_py(target_arg, RasterInfoReader::SceneDomain);
        if (info.width != array.width() || info.height != array.height()) {
            // Resizing precedes the rescaling, so the minimum and maximum come from the cells that
            // remain: with values 0 to 100, if 100 is dropped and 80 is the largest left, 80
            // becomes 1.
            array = unwrap_grid(geo::scene_domain::resize_nearest_f32(array, info.width, info.height));
        }
    }
    if (normalization) {
        // The name is checked only now, after source and target. It selects nothing further: every
        // accepted name leads to the same min-max rescaling.
        unwrap_gis(geo::scene_domain::check_population_normalization(*normalization));
        array = unwrap_gis(geo::scene_domain::minmax_normalized_f32(array));
    } else {
        array = unwrap_gis(geo::scene_domain::to_f32_array(array));
    }
    // Both branches leave float32 samples, while the description may still name the dtype of the
    // source or target.
    info.dtype_per_band.assign(array.bands(), "float32");

    pyb::dict out;
    out["array"] = raster_array_to_py(array);
    out["info"] = raster_info_to_py_dict(info);
    // The cast gives both arms of the conditional one type, as str and none do not convert to each
    // other.
    out["normalization"] = normalization ? pyb::object(pyb::str(*normalization)) : pyb::none();
    out["operation"] = operation_py("prepare_population_raster", 1, 1, has_target, {});
    out["warnings"] = warnings_to_py(info.warnings);
    return out;
}

}  // namespace

void contribute_population_raster(BindingCatalog& catalog) {
    add_function(catalog, "prepare_population_raster", "source, target_info=None, normalization=None",
                 &prepare_population_raster_py, pyb::arg("source"), pyb::arg("target_info") = pyb::none(),
                 pyb::arg("normalization") = pyb::none());
}

}  // namespace qv::py::gis
