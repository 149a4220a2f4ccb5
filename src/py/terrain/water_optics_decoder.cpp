// The physical water optics at params.water.optics: absent optics are the
// procedural default; present optics are strict.
#include <pybind11/numpy.h>

#include <cstring>

#include "py/terrain/attribute_reading.hpp"
#include "py/terrain/decoders.hpp"

namespace qv::py::terrain {

namespace {

using tp::WaterOpticsSettingsNative;

// The value's `_array` when it has one (a wrapper of an array), else itself.
pyb::object water_array_source(const pyb::handle& value) {
    if (auto array = read_optional(value, "_array")) return *array;
    return pyb::reinterpret_borrow<pyb::object>(value);
}

bool is_float32_array(const pyb::handle& value, pyb::ssize_t ndim) {
    return pyb::isinstance<pyb::array_t<float>>(value) && pyb::reinterpret_borrow<pyb::array>(value).ndim() == ndim;
}

float water_array_value(const pyb::array& array, pyb::ssize_t i, pyb::ssize_t j, pyb::ssize_t k = 0) {
    const auto* base = static_cast<const std::byte*>(array.data());
    float value;
    std::memcpy(&value, base + i * array.strides(0) + j * array.strides(1) + (array.ndim() > 2 ? k * array.strides(2) : 0),
                sizeof value);
    return value;
}

// A sequence (not a text) whose items `item` converts; its errors pass.
template <class T, class Convert>
std::vector<T> water_sequence(const pyb::handle& value, const char* name, Convert item) {
    std::vector<T> out;
    for (const pyb::object& element : sequence_argument(value, name)) out.push_back(item(element));
    return out;
}

std::vector<std::vector<float>> water_height_rows(const pyb::handle& value) {
    const pyb::object source = water_array_source(value);
    if (is_float32_array(source, 2)) {
        const auto array = pyb::reinterpret_borrow<pyb::array>(source);
        std::vector<std::vector<float>> rows(static_cast<std::size_t>(array.shape(0)));
        for (pyb::ssize_t i = 0; i < array.shape(0); ++i)
            for (pyb::ssize_t j = 0; j < array.shape(1); ++j) rows[i].push_back(water_array_value(array, i, j));
        return rows;
    }
    return water_sequence<std::vector<float>>(value, "surface_height", [](const pyb::handle& row) {
        return interpreter_f32_list(row, "surface_height");
    });
}

std::vector<std::vector<foundation::math::Vec3>> water_normal_rows(const pyb::handle& value) {
    const pyb::object source = water_array_source(value);
    if (is_float32_array(source, 3)) {
        const auto array = pyb::reinterpret_borrow<pyb::array>(source);
        if (array.shape(2) != 3) refuse(tp::water_normal_components_error());
        std::vector<std::vector<foundation::math::Vec3>> rows(static_cast<std::size_t>(array.shape(0)));
        for (pyb::ssize_t i = 0; i < array.shape(0); ++i)
            for (pyb::ssize_t j = 0; j < array.shape(1); ++j)
                rows[i].push_back({water_array_value(array, i, j, 0), water_array_value(array, i, j, 1),
                                   water_array_value(array, i, j, 2)});
        return rows;
    }
    return water_sequence<std::vector<foundation::math::Vec3>>(value, "surface_normals", [](const pyb::handle& row) {
        return water_sequence<foundation::math::Vec3>(row, "surface_normals", [](const pyb::handle& normal) {
            const std::vector<float> v = interpreter_f32_list(normal, "surface_normals");
            if (v.size() != 3)
                throw pyb::value_error("expected a sequence of length 3 (got " + std::to_string(v.size()) + ")");
            return foundation::math::Vec3{v[0], v[1], v[2]};
        });
    });
}

}  // namespace

tp::WaterOpticsSettingsNative parse_water_optics(const pyb::handle& params) {
    WaterOpticsSettingsNative out;
    const auto water = read_optional(params, "water");
    if (!water) return out;
    const auto optics = read_optional_none(*water, "optics");
    if (!optics) return out;

    out.mode = checked(tp::parse_water_optics_mode(text_argument(read_required(*optics, "mode"), "water optics mode")));
    out.roughness = to_finite_f32(read_required(*optics, "roughness"), "water roughness");
    checked(tp::check_water_roughness(out.roughness));
    if (const pyb::object color = read_required(*optics, "color"); !color.is_none()) {
        out.color = list_to_vec3(color, "water color");
        checked(tp::check_water_color(*out.color));
    }
    if (const pyb::object height = read_required(*optics, "surface_height"); !height.is_none())
        out.surface_height = checked(tp::water_height_grid(water_height_rows(height)));
    if (const pyb::object normals = read_required(*optics, "surface_normals"); !normals.is_none())
        out.surface_normals = checked(tp::water_normal_grid(water_normal_rows(normals)));
    return out;
}

}  // namespace qv::py::terrain
