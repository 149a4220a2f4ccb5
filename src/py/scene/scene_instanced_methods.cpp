// Scene's instanced-mesh methods: add a batch, replace its placements,
// clear them all.
#include <pybind11/numpy.h>

#include <cstring>

#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/scene/scene_class.hpp"
#include "scene/raster/gpu/instanced_meshes.hpp"

namespace qv::py::scene {

namespace {

using qv::scene::Scene;

// A two-dimensional array of T, copied row-major into fixed-size rows when
// it has `columns` columns; `shape_error` otherwise.
template <class T, std::size_t N>
std::vector<std::array<T, N>> rows_of(const pyb::array_t<T, 0>& array, const char* shape_error) {
    // Reads the second dimension without checking the rank, so the array must already be
    // two-dimensional; the callers ensure this through typed_array_argument.
    if (array.shape(1) != static_cast<pyb::ssize_t>(N)) raise_exception(PyExc_ValueError, shape_error);
    // The source may have any strides, while the block copy below needs its elements packed row
    // after row.
    const auto tight = row_major<T>(array);
    std::vector<std::array<T, N>> rows(static_cast<std::size_t>(array.shape(0)));
    // Copies all rows in one block: a (2, 16) float array is 2 * 64 = 128 bytes. With no rows the
    // vector's pointer may be null, which memcpy does not allow even for zero bytes, hence the
    // guard.
    if (!rows.empty()) std::memcpy(rows.data(), tight.data(), rows.size() * sizeof(std::array<T, N>));
    return rows;
}

// Shared by adding and updating, so both refuse a wrong transform width with the same text.
constexpr const char* kTransformsShape = "transforms must have shape (K,16) row-major 4x4";

pyb::array_t<float, 0> float_matrix(const pyb::object& value, const char* name) {
    return typed_array_argument<float>(value, name, 2);
}

// Works in three stages: convert every argument, check the shapes while copying into rows, then
// add the batch. An argument of the wrong type is thus reported before any wrong width, and
// nothing reaches the scene until all checks here have passed.
std::uint32_t add_instanced_mesh(Scene& s, const pyb::object& positions, const pyb::object& indices,
                                 const pyb::object& transforms, const pyb::object& normals, const pyb::object& color,
                                 const pyb::object& light_dir, const pyb::object& light_intensity) {
    const auto p = float_matrix(positions, "positions");
    const auto i = typed_array_argument<std::uint32_t>(indices, "indices", 2);
    const auto t = float_matrix(transforms, "transforms");
    std::optional<pyb::array_t<float, 0>> n;
    if (!normals.is_none()) n = float_matrix(normals, "normals");
    // Starts from the struct's own defaults; colour, light direction and intensity are overwritten
    // only when the caller gives something other than None.
    qv::scene::InstancedMeshInput input;
    if (!color.is_none()) {
        const auto c = number_tuple_argument(color, "color", 4);
        input.color = {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2]),
                       static_cast<float>(c[3])};
    }
    if (!light_dir.is_none()) input.light_dir = float3_tuple_argument(light_dir, "light_dir");
    if (!light_intensity.is_none()) input.light_intensity = float_argument(light_intensity, "light_intensity");

    // The row vectors are named locals, so their storage lasts until add has returned.
    const auto position_rows = rows_of<float, 3>(p, "positions must have shape (N,3)");
    const auto triangles = rows_of<std::uint32_t, 3>(i, "indices must have shape (M,3)");
    const auto transform_rows = rows_of<float, 16>(t, kTransformsShape);
    // Normals of another width are ignored; of another length, refused.
    std::vector<std::array<float, 3>> normal_rows;
    // With positions of shape (4, 3), normals of (4, 3) are copied, (3, 3) raises ValueError, and
    // (4, 4) is skipped, leaving normal_rows empty just as None does.
    if (n && n->shape(1) == 3) {
        if (n->shape(0) != p.shape(0)) raise_exception(PyExc_ValueError, "normals must have shape (N,3) like positions");
        normal_rows = rows_of<float, 3>(*n, "normals must have shape (N,3) like positions");
    }
    input.positions = position_rows;
    input.triangles = triangles;
    input.transforms = transform_rows;
    input.normals = normal_rows;
    // Returns the new batch's index, or raises if the family refuses the input.
    return unwrap(qv::scene::instanced_meshes_of(s).add(s, input));
}

// The index is checked before the width of the transforms, so when both are wrong the caller sees
// the IndexError.
void update_instanced_transforms(Scene& s, const pyb::object& batch_index, const pyb::object& transforms) {
    const std::uint32_t index = u32_argument(batch_index, "batch_index");
    const auto t = float_matrix(transforms, "transforms");
    qv::scene::InstancedMeshesFamily& family = qv::scene::instanced_meshes_of(s);
    // The index is unsigned, so the upper bound is enough: with two batches, 0 and 1 pass and 2 is
    // refused.
    if (index >= family.batches().size()) raise_exception(PyExc_IndexError, "instanced batch index out of range");
    const auto rows = rows_of<float, 16>(t, kTransformsShape);
    unwrap(family.update_transforms(s, index, rows));
}

void add_instanced_methods(SceneClass& cls) {
    // The optional arguments default to None, and the text signature spells out numbers in their
    // place. That text is a separate literal: changing a default in InstancedMeshInput does not
    // change it.
    cls.def("add_instanced_mesh", &add_instanced_mesh, pyb::arg("positions"), pyb::arg("indices"),
            pyb::arg("transforms"), pyb::arg("normals") = pyb::none(), pyb::arg("color") = pyb::none(),
            pyb::arg("light_dir") = pyb::none(), pyb::arg("light_intensity") = pyb::none(),
            scene_method_doc("add_instanced_mesh",
                             "positions, indices, transforms, normals=None, color=(0.85,0.85,0.9,1.0), "
                             "light_dir=(0.3,0.7,0.2), light_intensity=1.2",
                             "Add a mesh drawn once per placement, in one colour, with the terrain in every "
                             "frame.\n\n"
                             "Args:\n    positions: a float32 array (N, 3).\n"
                             "    indices: an integer array (M, 3), one triangle a row.\n"
                             "    transforms: a float32 array (K, 16), one 4 x 4 placement a row, row-major "
                             "(translation in elements 3, 7, 11).\n"
                             "    normals: a float32 array (N, 3); None gives every vertex (0, 0, 1).\n"
                             "    color: RGBA, four floats.\n"
                             "    light_dir: the direction of the batch's light.\n"
                             "    light_intensity: its strength, 0 or more.\n\n"
                             "Returns:\n    The new batch's index (int), for update_instanced_transforms.\n\n"
                             "Raises:\n    TypeError: arrays of the wrong type.\n"
                             "    ValueError: arrays of the wrong shape.")
                .c_str());
    cls.def("update_instanced_transforms", &update_instanced_transforms, pyb::arg("batch_index"),
            pyb::arg("transforms"),
            scene_method_doc("update_instanced_transforms", "batch_index, transforms",
                             "Replace the placements of one batch.\n\n"
                             "Args:\n    batch_index: the index add_instanced_mesh returned.\n"
                             "    transforms: a float32 array (K, 16), row-major 4 x 4 placements.\n\n"
                             "Returns:\n    None.\n\n"
                             "Raises:\n    IndexError: no batch of that index.\n"
                             "    ValueError: transforms of the wrong shape.")
                .c_str());
    // Indexes handed out before this call must be dropped: a later batch can receive the same
    // number, and an update with an old index would then move the wrong mesh.
    cls.def("clear_instanced_meshes", [](Scene& s) { qv::scene::instanced_meshes_of(s).clear(); },
            scene_method_doc("clear_instanced_meshes", "",
                             "Remove every instanced mesh; batch indices start again at 0.\n\n"
                             "Returns:\n    None.")
                .c_str());
}

}  // namespace

void contribute_scene_instanced(BindingCatalog& catalog) {
    (void)catalog;  // methods of an existing class, not catalog entries
    // Hands over the function and does not call it, because the class it extends is not available
    // here.
    add_scene_methods(&add_instanced_methods);
}

}  // namespace qv::py::scene
