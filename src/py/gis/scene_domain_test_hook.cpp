// Test builds only: `_scene_domain_for_test` runs one of the conversions the
// scene-preparation functions share on a Python value and hands back what it
// made, so they can be tested before and apart from the functions that use
// them. A release module (QUARVEX_TEST_HOOKS off) has no such function.
#include "py/binding_catalog.hpp"

#ifdef QUARVEX_TEST_HOOKS

#include <string>

#include "geo/scene_domain/f32_raster.hpp"
#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/gis/gis_error_conversion.hpp"
#include "py/gis/raster_arguments.hpp"
#include "py/gis/raster_description_arguments.hpp"
#include "py/gis/raster_info_py.hpp"
#include "py/gis/raster_source_arguments.hpp"
#include "py/gis/scene_operation_py.hpp"

#endif

namespace qv::py {

#ifdef QUARVEX_TEST_HOOKS

namespace {

// "source": (array, info dict, height-system name); "info": the info dict;
// "to_f32": the array; "resize": the array resized to (width, height) given
// as `value` = (array, width, height); "operation": the record of
// (name, inputs, outputs, changed, warnings).
pyb::object scene_domain_for_test(const pyb::object& conversion, const pyb::object& value) {
    const std::string which = text_argument(conversion, "conversion");
    if (which == "source") {
        const RasterSource source = raster_source_from_py(value, RasterInfoReader::SceneDomain);
        return pyb::make_tuple(raster_array_to_py(source.array), raster_info_to_py_dict(source.info),
                               pyb::str(std::string(source.height_system.name())));
    }
    if (which == "info") return raster_info_to_py_dict(raster_info_from_py(value, RasterInfoReader::SceneDomain));
    if (which == "to_f32") return raster_array_to_py(unwrap_gis(gis::to_f32_array(extract_raster_array(value))));
    if (which == "resize") {
        const auto parts = sequence_argument(value, "value", 3);
        const gis::RasterArray array = extract_raster_array(parts[0]);
        return raster_array_to_py(unwrap_grid(
            gis::resize_nearest_f32(array, u32_argument(parts[1], "width"), u32_argument(parts[2], "height"))));
    }
    if (which == "operation") {
        const auto parts = sequence_argument(value, "value", 5);
        std::vector<gis::RasterWarning> warnings;
        for (const auto& code : sequence_argument(parts[4], "warnings")) {
            warnings.emplace_back(text_argument(code, "warnings"), "message of " + text_argument(code, "warnings"));
        }
        return operation_py(text_argument(parts[0], "name"), u64_argument(parts[1], "input_count"),
                            u64_argument(parts[2], "output_count"), bool_argument(parts[3], "changed"),
                            std::move(warnings));
    }
    raise_exception(PyExc_ValueError, "unknown conversion " + which);
}

}  // namespace

#endif

void contribute_scene_domain_test_hook(BindingCatalog& catalog) {
#ifdef QUARVEX_TEST_HOOKS
    add_function(catalog, "_scene_domain_for_test", "conversion, value", &scene_domain_for_test,
                 pyb::arg("conversion"), pyb::arg("value"));
#else
    (void)catalog;
#endif
}

}  // namespace qv::py
