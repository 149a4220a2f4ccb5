#include "py/terrain/render_arguments.hpp"

#include <string>

#include "py/arguments.hpp"

namespace qv::py::terrain {

terrain_renderer::FloatGrid float_grid(const pyb::handle& value, const char* name, FloatRows& rows) {
    const pyb::array array = float32_array_argument(value, name);
    if (array.ndim() != 2)
        throw pyb::type_error(std::string("argument '") + name + "' must have two dimensions, not " +
                              std::to_string(array.ndim()));
    rows = row_major_floats(array);
    return {.values = {rows.data(), static_cast<std::size_t>(rows.size())},
            .rows = static_cast<std::uint32_t>(rows.shape(0)),
            .columns = static_cast<std::uint32_t>(rows.shape(1))};
}

}  // namespace qv::py::terrain
