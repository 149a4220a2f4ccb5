// glTF and GLB files read into a mesh dict, alone or with the asset's
// material summaries and each primitive's material.
#include <pybind11/pybind11.h>

#include <array>
#include <optional>
#include <string>

#include "mesh/import/gltf_read.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/mesh/mesh_dict.hpp"

namespace qv::py::mesh {
namespace {

// Floats are the stored 32-bit values, widened.
template <std::size_t N>
pyb::tuple float_tuple(const std::array<float, N>& values) {
    pyb::tuple out(N);
    for (std::size_t i = 0; i < N; ++i) out[i] = pyb::float_(static_cast<double>(values[i]));
    return out;
}

// The test is on the optional, not on its value, so a stored 0 or an empty string is passed on as
// itself and not as None.
template <class T>
pyb::object optional_or_none(const std::optional<T>& value) {
    if (!value) return pyb::none();
    return pyb::cast(*value);
}

// Gives one of three shapes: None without a slot, a dict whose "transform" is None for a slot
// without a transform, or a dict with a nested transform dict. Python code has to check both
// levels before it reads an offset.
pyb::object texture_slot_to_python(const std::optional<qv::mesh::import::GltfTextureSlot>& slot) {
    if (!slot) return pyb::none();
    pyb::dict out;
    out["texture_index"] = slot->texture_index;
    out["image_index"] = slot->image_index;
    out["tex_coord"] = slot->tex_coord;
    if (!slot->transform) {
        out["transform"] = pyb::none();
    } else {
        pyb::dict transform;
        transform["offset"] = float_tuple(slot->transform->offset);
        transform["rotation"] = pyb::float_(static_cast<double>(slot->transform->rotation));
        transform["scale"] = float_tuple(slot->transform->scale);
        // A transform can carry its own texture coordinate set. It is reported beside the slot's
        // tex_coord and not merged with it, so a slot with tex_coord 0 and a transform with 1
        // shows both numbers.
        transform["tex_coord"] = optional_or_none(slot->transform->tex_coord);
        out["transform"] = transform;
    }
    return out;
}

// Turns one summary into a dict with a fixed set of keys; optional parts become None and are not
// left out. The has_ flags are copied from the summary and not worked out from the texture slots
// here.
pyb::dict material_to_python(const qv::mesh::import::GltfMaterialSummary& m) {
    pyb::dict out;
    out["index"] = m.index;
    out["name"] = optional_or_none(m.name);
    out["base_color_factor"] = float_tuple(m.base_color_factor);
    out["metallic_factor"] = pyb::float_(static_cast<double>(m.metallic_factor));
    out["roughness_factor"] = pyb::float_(static_cast<double>(m.roughness_factor));
    out["alpha_mode"] = m.alpha_mode;
    // Wrapping the float as pyb::object gives both branches of the conditional a common type.
    out["alpha_cutoff"] = m.alpha_cutoff ? pyb::object(pyb::float_(static_cast<double>(*m.alpha_cutoff))) : pyb::none();
    out["double_sided"] = m.double_sided;
    out["emissive_factor"] = float_tuple(m.emissive_factor);
    out["has_base_color_texture"] = m.has_base_color_texture;
    out["has_metallic_roughness_texture"] = m.has_metallic_roughness_texture;
    out["has_normal_texture"] = m.has_normal_texture;
    out["has_occlusion_texture"] = m.has_occlusion_texture;
    out["has_emissive_texture"] = m.has_emissive_texture;
    out["unlit"] = m.unlit;
    out["base_color_texture"] = texture_slot_to_python(m.base_color_texture);
    out["metallic_roughness_texture"] = texture_slot_to_python(m.metallic_roughness_texture);
    out["normal_texture"] = texture_slot_to_python(m.normal_texture);
    out["occlusion_texture"] = texture_slot_to_python(m.occlusion_texture);
    out["emissive_texture"] = texture_slot_to_python(m.emissive_texture);
    return out;
}

// Both Python functions load through this helper, so a bad path or a failed import raises the same
// error from either one.
qv::mesh::import::GltfImport import_gltf(const pyb::handle& path) {
    return unwrap(qv::mesh::import::import_gltf_with_metadata(str_path_argument(path, "path")));
}

}  // namespace

void contribute_mesh_gltf(BindingCatalog& catalog) {
    // The import also yields material data, which is dropped here. The temporary import result
    // lives until the return expression ends, so its mesh can be read without a copy.
    add_function(
        catalog, "io_import_gltf_py", "path",
        [](const pyb::object& path) { return mesh_to_python(import_gltf(path).mesh); }, pyb::arg("path"));
    add_function(
        catalog, "io_import_gltf_with_materials_py", "path",
        [](const pyb::object& path) {
            const qv::mesh::import::GltfImport imported = import_gltf(path);
            pyb::dict out;
            out["mesh"] = mesh_to_python(imported.mesh);
            // The list keeps the importer's order, and the dicts also carry their own "index"
            // value.
            pyb::list materials;
            for (const auto& m : imported.materials) materials.append(material_to_python(m));
            out["materials"] = materials;
            // A primitive without a material keeps its place as None, so positions in the list
            // still match the importer's: entries 0, none, 2 become [0, None, 2].
            pyb::list primitive_materials;
            for (const auto& m : imported.primitive_materials) primitive_materials.append(optional_or_none(m));
            out["primitive_materials"] = primitive_materials;
            return out;
        },
        pyb::arg("path"));
}

}  // namespace qv::py::mesh
