// geometry_generate_primitive_py(kind, params=None): a basic shape by name
// as a mesh dict. The kind is matched before any parameter is read, and
// every parameter is read whatever the kind, so a bad value under a key the
// kind does not use is refused all the same.
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <string_view>

#include "mesh/primitives/primitive.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/gis/dict_item.hpp"
#include "py/mesh/mesh_dict.hpp"

namespace qv::py::mesh {

namespace {

// The value under `key` of the params dict, or nothing when the key is
// missing; a failing lookup raises its own error.
std::optional<pyb::object> primitive_param(const pyb::dict& params, const char* key) {
    pyb::object item = gis::dict_item(params, key);
    if (!item) return std::nullopt;
    return item;
}

// A tuple of exactly two unsigned 32-bit ints; any other value, a tuple of
// another length included, is refused with TypeError.
std::array<std::uint32_t, 2> resolution_argument(const pyb::handle& value) {
    if (!PyTuple_Check(value.ptr()) || PyTuple_GET_SIZE(value.ptr()) != 2) {
        std::string got = python_type_name(value);
        if (PyTuple_Check(value.ptr())) got = "a tuple of " + std::to_string(PyTuple_GET_SIZE(value.ptr()));
        throw pyb::type_error("argument 'resolution' must be a tuple of 2 ints, not " + got);
    }
    const auto items = pyb::reinterpret_borrow<pyb::tuple>(value);
    const std::uint32_t x = u32_argument(items[0], "resolution");
    return {x, u32_argument(items[1], "resolution")};
}

qv::mesh::primitives::PrimitiveParams read_primitive_params(const pyb::dict& params) {
    constexpr std::string_view kKeys[] = {"resolution",    "radial_segments", "rings",       "height_segments",
                                          "tube_segments", "radius",          "tube_radius", "include_caps"};
    refuse_unknown_keys(params, "params", kKeys);
    qv::mesh::primitives::PrimitiveParams p;
    if (const auto v = primitive_param(params, "resolution")) p.resolution = resolution_argument(*v);
    if (const auto v = primitive_param(params, "radial_segments"))
        p.radial_segments = u32_argument(*v, "radial_segments");
    if (const auto v = primitive_param(params, "rings")) p.rings = u32_argument(*v, "rings");
    if (const auto v = primitive_param(params, "height_segments"))
        p.height_segments = u32_argument(*v, "height_segments");
    if (const auto v = primitive_param(params, "tube_segments")) p.tube_segments = u32_argument(*v, "tube_segments");
    if (const auto v = primitive_param(params, "radius")) p.radius = float_argument(*v, "radius");
    if (const auto v = primitive_param(params, "tube_radius")) p.tube_radius = float_argument(*v, "tube_radius");
    if (const auto v = primitive_param(params, "include_caps")) p.include_caps = bool_argument(*v, "include_caps");
    return p;
}

pyb::dict py_generate_primitive(const pyb::object& kind_value, const pyb::object& params_value) {
    const std::string name = text_argument(kind_value, "kind");
    std::optional<pyb::dict> params;
    if (!params_value.is_none()) params = dict_argument(params_value, "params");
    const qv::mesh::primitives::PrimitiveKind kind = unwrap(qv::mesh::primitives::primitive_kind(name), ErrorText::Bare);
    const qv::mesh::primitives::PrimitiveParams p = params ? read_primitive_params(*params) : qv::mesh::primitives::PrimitiveParams{};
    return mesh_to_python(unwrap(qv::mesh::primitives::generate_primitive(kind, p), ErrorText::Bare));
}

}  // namespace

void contribute_mesh_primitives(BindingCatalog& catalog) {
    add_documented_function(catalog, "geometry_generate_primitive_py", "kind, params=None",
                            "Generate a primitive mesh (plane, box, sphere, cylinder, cone, torus) as a mesh dict.",
                            &py_generate_primitive, pyb::arg("kind"), pyb::arg("params") = pyb::none());
}

}  // namespace qv::py::mesh
