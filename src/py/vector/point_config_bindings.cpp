// set_point_shape_mode and set_point_lod_threshold: the process-wide point
// configuration every later vector render's point renderer copies.
#include <cstdint>

#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "render/vector/point_config.hpp"

namespace qv::py::vector {

namespace {

// The argument is converted before the setter is called, so a value that does not fit leaves the
// stored mode as it was. An error from the setter itself is raised through unwrap.
void set_point_shape_mode_py(const pyb::object& mode) {
    unwrap(render::vector::set_point_shape_mode(u32_argument(mode, "mode")));
}

// The number is passed on as converted; nothing is clamped or tested for NaN in this wrapper.
void set_point_lod_threshold_py(const pyb::object& threshold) {
    unwrap(render::vector::set_point_lod_threshold(float_argument(threshold, "threshold")));
}

}  // namespace

// Neither argument has a default, so a call without one is refused by pybind11 before the wrapper
// runs.
void contribute_point_config(BindingCatalog& catalog) {
    add_documented_function(catalog, "set_point_shape_mode", "mode",
                            "Sets the shape the vector renders draw points with from the next render on: 5 sphere "
                            "impostors, 4 atlas sprites, any other value circles.",
                            &set_point_shape_mode_py, pyb::arg("mode"));
    add_documented_function(catalog, "set_point_lod_threshold", "threshold",
                            "Sets the point size in pixels from which sphere impostors are shaded; a value not "
                            "above 0 (or NaN) stores 0.",
                            &set_point_lod_threshold_py, pyb::arg("threshold"));
}

}  // namespace qv::py::vector
