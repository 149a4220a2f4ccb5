#include "py/terrain/render_arguments.hpp"

#include <string>

#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "terrain/frame_values/heightmap_limits.hpp"
#include "terrain/renderer/scene_interface.hpp"

namespace qv::py::terrain {

namespace {

pyb::array two_dimensional_floats(const pyb::handle& value, const char* name) {
    pyb::array array = float32_array_argument(value, name);
    if (array.ndim() != 2)
        throw pyb::type_error(std::string("argument '") + name + "' must have two dimensions, not " +
                              std::to_string(array.ndim()));
    return array;
}

qv::terrain::renderer::FloatGrid row_major_grid(const pyb::array& array, FloatRows& rows) {
    rows = row_major_floats(array);
    return {.values = {rows.data(), static_cast<std::size_t>(rows.size())},
            .rows = static_cast<std::uint32_t>(rows.shape(0)),
            .columns = static_cast<std::uint32_t>(rows.shape(1))};
}

}  // namespace

qv::terrain::renderer::FloatGrid float_grid(const pyb::handle& value, const char* name, FloatRows& rows) {
    return row_major_grid(two_dimensional_floats(value, name), rows);
}

qv::terrain::renderer::FloatGrid heightmap_grid(const qv::terrain::renderer::TerrainScene& scene, const pyb::handle& value,
                                           FloatRows& rows) {
    const pyb::array array = two_dimensional_floats(value, "heightmap");
    unwrap(qv::terrain::frame_values::check_heightmap_fits_device(qv::terrain::renderer::scene_device(scene),
                                                                  static_cast<std::uint64_t>(array.shape(0)),
                                                                  static_cast<std::uint64_t>(array.shape(1))),
           ErrorText::Bare);
    return row_major_grid(array, rows);
}

}  // namespace qv::py::terrain
