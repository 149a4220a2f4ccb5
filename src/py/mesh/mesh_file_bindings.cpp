// OBJ files read and written and binary STL files written from Python:
// paths and mesh dicts converted here, the files' work done by the mesh
// library, its errors raised in their labelled form ("[Render] Render
// error: ...", "[IO] IO error: ...").
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <vector>

#include "mesh/files/obj_read.hpp"
#include "mesh/files/obj_write.hpp"
#include "mesh/files/stl_write.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/gis/dict_item.hpp"
#include "py/gis/without_gil.hpp"
#include "py/mesh/mesh_dict.hpp"

namespace qv::py::mesh {
namespace {

// Each component is widened from float to double, which changes no value. The tuple therefore
// shows the stored 32-bit number: a component of 0.8f arrives in Python as about 0.800000012, not
// 0.8.
pyb::tuple colour_tuple(const std::array<float, 3>& c) {
    return pyb::make_tuple(static_cast<double>(c[0]), static_cast<double>(c[1]), static_cast<double>(c[2]));
}

// Gives each group a freshly allocated uint32 array that shares no memory with the imported file,
// so Python may keep or edit it after the import result is gone. Triangle numbers pass through
// unchanged, and a group without triangles becomes an array of length 0 rather than being dropped.
pyb::dict groups_to_python(const qv::mesh::files::FaceGroups& groups) {
    pyb::dict out;
    for (const auto& [name, triangles] : groups) {
        // The new one-dimensional array starts uninitialised. Its length has to equal
        // triangles.size(), because the copy below fills exactly that many elements and nothing
        // else writes to it.
        pyb::array_t<std::uint32_t> array(static_cast<pyb::ssize_t>(triangles.size()));
        std::copy(triangles.begin(), triangles.end(), array.mutable_data());
        // pybind11 decodes the name as UTF-8, so a name holding other bytes raises here and no
        // dict is returned.
        out[pyb::str(name)] = array;
    }
    return out;
}

// Builds Python objects throughout, so the interpreter lock must be held; import_obj calls it only
// once the read has finished.
pyb::dict obj_import_to_python(const qv::mesh::files::ObjImport& file) {
    pyb::dict out;
    out["mesh"] = mesh_to_python(file.mesh);
    pyb::list materials;
    for (const qv::mesh::files::ObjMaterial& m : file.materials) {
        pyb::dict item;
        item["name"] = pyb::str(m.name);
        item["diffuse_color"] = colour_tuple(m.diffuse_color);
        item["ambient_color"] = colour_tuple(m.ambient_color);
        item["specular_color"] = colour_tuple(m.specular_color);
        // Both branches of the conditional need one common type, hence the explicit pyb::object.
        // The key is set either way, so callers can read 'diffuse_texture' without testing for it
        // and get None when the material has no texture.
        item["diffuse_texture"] = m.diffuse_texture ? pyb::object(pyb::str(*m.diffuse_texture)) : pyb::none();
        materials.append(item);
    }
    out["materials"] = materials;
    // One dict under both names: callers use either.
    const pyb::dict groups = groups_to_python(file.groups);
    out["groups"] = groups;
    out["material_groups"] = groups;
    // Unlike the shared dict above, these two are built separately: adding a key to 'groups' also
    // shows under 'material_groups', but never under 'g_groups' or 'o_groups'.
    out["g_groups"] = groups_to_python(file.g_groups);
    out["o_groups"] = groups_to_python(file.o_groups);
    return out;
}

// Runs in three stages. The path is turned into a C++ string with the lock held, the read inside
// the lambda touches only that string, and the result is unwrapped after without_gil returns.
// Raising a Python error or building the dicts inside the lambda would use the interpreter without
// its lock.
pyb::dict import_obj(const pyb::object& path_value) {
    const std::string path = str_path_argument(path_value, "path");
    // Read without the interpreter lock: a big file takes long.
    return obj_import_to_python(unwrap(gis::without_gil([&] { return qv::mesh::files::import_obj(path); })));
}

// The fallback applies when the lookup yields a null object, and it fills all three components:
// 0.8f gives {0.8, 0.8, 0.8}. Any value that is found goes through float3_tuple_argument instead.
std::array<float, 3> colour_or(const pyb::dict& item, const char* key, float fallback) {
    const pyb::object value = gis::dict_item(item, key);
    if (!value) return {fallback, fallback, fallback};
    return float3_tuple_argument(value, key);
}

qv::mesh::files::ObjMaterial material_from_python(const pyb::handle& value, std::size_t index) {
    const std::string label = "materials[" + std::to_string(index) + "]";
    const pyb::dict item = dict_argument(value, label.c_str());
    qv::mesh::files::ObjMaterial m;
    // The condition tests whether the lookup returned an object, not Python truth, so an empty
    // string is still converted and assigned.
    if (const pyb::object name = gis::dict_item(item, "name")) m.name = text_argument(name, "name");
    m.diffuse_color = colour_or(item, "diffuse_color", 0.8f);
    m.ambient_color = colour_or(item, "ambient_color", 0.0f);
    m.specular_color = colour_or(item, "specular_color", 0.0f);
    if (const pyb::object texture = gis::dict_item(item, "diffuse_texture"))
        m.diffuse_texture = optional_text_argument(texture, "diffuse_texture");
    return m;
}

// Names to uint32 triangle numbers in one contiguous axis: nothing is cast
// or gathered from strides.
qv::mesh::files::FaceGroups parse_groups_dict(const pyb::dict& groups, const char* name) {
    qv::mesh::files::FaceGroups out;
    for (const auto& [key, value] : groups) {
        // Key and array are both converted under the argument's name, for example "g_groups", not
        // under the name of the group being read.
        std::string group = text_argument(key, name);
        const auto array = typed_array_argument<std::uint32_t>(value, name, 1);
        // The raw pointer below steps through adjacent elements. For a slice a[::2] of six numbers
        // it would read elements 0, 1, 2 instead of 0, 2, 4, so such an array is refused.
        if (!(array.flags() & pyb::array::c_style)) throw pyb::type_error("The given array is not contiguous");
        const std::uint32_t* data = array.data();
        // Copies the numbers, so the result does not depend on the NumPy buffer staying alive. An
        // empty array still creates its group, with no triangles.
        out[std::move(group)].assign(data, data + array.size());
    }
    return out;
}

// Keeps None apart from an empty dict, though in export_obj both end as empty groups.
std::optional<pyb::dict> optional_dict(const pyb::object& value, const char* name) {
    if (value.is_none()) return std::nullopt;
    return dict_argument(value, name);
}

// Converts in two passes: first the outer type of every argument, then their contents in the order
// mesh, materials, groups. A non-dict 'o_groups' is therefore reported before a malformed array
// inside the mesh. The writer is called last, so a refused argument raises before any output is
// started.
void export_obj(const pyb::object& path_value, const pyb::object& mesh_value, const pyb::object& materials_value,
                const pyb::object& material_groups_value, const pyb::object& g_groups_value,
                const pyb::object& o_groups_value) {
    const std::string path = str_path_argument(path_value, "path");
    const pyb::dict mesh_dict = dict_argument(mesh_value, "mesh");
    std::optional<pyb::list> materials_list;
    if (!materials_value.is_none()) {
        // The check accepts lists and their subclasses but refuses tuples and other sequences. The
        // borrow below then only takes another reference; constructing a pyb::list from the object
        // would instead convert a tuple silently.
        if (!PyList_Check(materials_value.ptr()))
            throw pyb::type_error("argument 'materials' must be list or None, not " + python_type_name(materials_value));
        materials_list = pyb::reinterpret_borrow<pyb::list>(materials_value);
    }
    const auto material_groups_dict = optional_dict(material_groups_value, "material_groups");
    const auto g_groups_dict = optional_dict(g_groups_value, "g_groups");
    const auto o_groups_dict = optional_dict(o_groups_value, "o_groups");

    const qv::mesh::TriangleMesh mesh = mesh_from_python_dict(mesh_dict);
    std::vector<qv::mesh::files::ObjMaterial> materials;
    // None and an empty list both leave the vector empty. The loop counts by index because
    // material_from_python needs the position for its label.
    if (materials_list)
        for (std::size_t i = 0; i < materials_list->size(); ++i)
            materials.push_back(material_from_python((*materials_list)[i], i));
    qv::mesh::files::FaceGroups material_groups, g_groups, o_groups;
    if (material_groups_dict) material_groups = parse_groups_dict(*material_groups_dict, "material_groups");
    if (g_groups_dict) g_groups = parse_groups_dict(*g_groups_dict, "g_groups");
    if (o_groups_dict) o_groups = parse_groups_dict(*o_groups_dict, "o_groups");
    // No ErrorText is given here, so a failure is raised in the labelled form, unlike the bindings
    // that ask for Bare.
    unwrap(qv::mesh::files::export_obj_with_metadata(path, mesh, materials, material_groups, g_groups, o_groups));
}

bool export_stl(const pyb::object& path_value, const pyb::object& mesh_value, const pyb::object& validate_value) {
    const std::string path = str_path_argument(path_value, "path");
    const pyb::dict mesh_dict = dict_argument(mesh_value, "mesh");
    // None is settled before bool_argument is reached and counts as False.
    const bool validate = !validate_value.is_none() && bool_argument(validate_value, "validate");
    const qv::mesh::TriangleMesh mesh = mesh_from_python_dict(mesh_dict);
    return unwrap(qv::mesh::files::export_stl(path, mesh, validate));
}

}  // namespace

// The bound functions take plain objects, so pybind11 does no type conversion of its own and wrong
// types reach the argument helpers, which word the errors. The signature text and the pyb::arg
// list are written separately and must be changed together.
void contribute_mesh_files(BindingCatalog& catalog) {
    add_documented_function(catalog, "io_import_obj_py", "path",
                            "Read an OBJ file and the MTL libraries beside it: a dict of 'mesh', 'materials', "
                            "'groups' (also 'material_groups'), 'g_groups' and 'o_groups'.",
                            &import_obj, pyb::arg("path"));
    // The None defaults match the is_none tests in export_obj, so leaving an argument out and
    // passing None do the same.
    add_documented_function(
        catalog, "io_export_obj_py", "path, mesh, materials=None, material_groups=None, g_groups=None, o_groups=None",
        "Write a mesh dict as an OBJ file, with an MTL library beside it when materials are given; groups map "
        "names to uint32 triangle numbers.",
        &export_obj, pyb::arg("path"), pyb::arg("mesh"), pyb::arg("materials") = pyb::none(),
        pyb::arg("material_groups") = pyb::none(), pyb::arg("g_groups") = pyb::none(),
        pyb::arg("o_groups") = pyb::none());
    add_documented_function(catalog, "io_export_stl_py", "path, mesh, validate=None",
                            "Write a mesh dict as a binary STL file; with validate, return whether every edge is "
                            "shared by exactly two triangles.",
                            &export_stl, pyb::arg("path"), pyb::arg("mesh"), pyb::arg("validate") = pyb::none());
}

}  // namespace qv::py::mesh
