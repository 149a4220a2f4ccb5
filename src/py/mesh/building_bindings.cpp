// Buildings for Python: one outline extruded into a prism, footprint lists
// and GeoJSON feature collections extruded into one mesh, the roof shape of
// a building's properties and building materials by name or from tags. The
// native refusals are ValueError with their own messages.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "mesh/buildings/building_materials.hpp"
#include "mesh/buildings/footprint_import.hpp"
#include "mesh/buildings/merge_meshes.hpp"
#include "mesh/buildings/roof_inference.hpp"
#include "mesh/buildings/tag_map.hpp"
#include "mesh/extrusion/polygon_extrusion.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/mesh/mesh_dict.hpp"

namespace qv::py::mesh {

namespace {

// Used when a caller passes None explicitly. The two import functions also register 10.0 as their
// argument default, so leaving the height out and passing None give the same result; change the
// three together.
constexpr float kBuildingDefaultHeight = 10.0f;

// The rows of an (N, 2) float32 array, read through its strides; another
// column count raises ValueError `shape_message`.
std::vector<std::array<float, 2>> building_outline_rows(const pyb::handle& value, const char* name,
                                                        const char* shape_message) {
    const auto array = typed_array_argument<float>(value, name, 2);
    // The array was requested with two dimensions, so the second one exists when it is read here.
    if (array.shape(1) != 2) throw pyb::value_error(shape_message);
    // The unchecked view does no bounds tests on access. The loop stays within bounds because its
    // limit is the view's own row count and the column count was just found to be 2.
    const auto view = array.unchecked<2>();
    // An array of shape (0, 2) gives an empty vector; whether an empty outline is acceptable is
    // left to the extrusion.
    std::vector<std::array<float, 2>> points(static_cast<std::size_t>(view.shape(0)));
    for (pyb::ssize_t row = 0; row < view.shape(0); ++row) points[row] = {view(row, 0), view(row, 1)};
    return points;
}

float building_height_argument(const pyb::handle& value) {
    // None selects the default; anything else is read as a double and narrowed to float, so digits
    // beyond float precision are rounded away.
    if (value.is_none()) return kBuildingDefaultHeight;
    return static_cast<float>(double_argument(value, "default_height"));
}

pyb::dict py_geometry_extrude_polygon(const pyb::object& polygon, const pyb::object& height_value,
                                      const pyb::object& scale_value) {
    // The polygon's type and dimensions are checked before the height and scale, but its column
    // count only afterwards in building_outline_rows. An array of shape (5, 3) with a height of
    // the wrong type is therefore reported for its height.
    const auto array = typed_array_argument<float>(polygon, "polygon", 2);
    const auto height = static_cast<float>(double_argument(height_value, "height"));
    // None stands for a scale of 1.0, the value the footprint import below uses throughout.
    const float scale = scale_value.is_none() ? 1.0f : static_cast<float>(double_argument(scale_value, "cap_uv_scale"));
    const std::vector<std::array<float, 2>> points =
        building_outline_rows(array, "polygon", "polygon must have shape (N, 2)");
    return mesh_to_python(unwrap(qv::mesh::extrusion::extrude_polygon_with_options(points, height, scale), ErrorText::Bare));
}

// A footprint's own height: the interpreter's float conversion of the
// dict's value, or the default when there is none or it does not convert.
float footprint_dict_height(const pyb::dict& feature, const std::string& key, float default_height) {
    // A missing key is not an error: with the key "height" and a default of 10, a feature without
    // that entry is extruded to 10.
    if (!feature.contains(key)) return default_height;
    try {
        return interpreter_f32(feature[pyb::str(key)]);
    } catch (const pyb::error_already_set& error) {
        (void)conversion_refusal(error);
        return default_height;
    }
}

pyb::dict py_import_osm_buildings_extrude(const pyb::object& features, const pyb::object& height_value,
                                          const pyb::object& key_value) {
    // The default and the key are converted once, ahead of the loop, so a bad one is reported even
    // when the list of features is empty.
    const float default_height = building_height_argument(height_value);
    // Here None becomes the key "height" at once, whereas the GeoJSON function passes the absent
    // key on to the importer.
    const std::string key = optional_text_argument(key_value, "height_key").value_or("height");
    std::vector<qv::mesh::TriangleMesh> meshes;
    // Works on any Python iterable. The meshes are collected locally, so the first feature that is
    // refused ends the call with its exception and no partial mesh is returned.
    for (const pyb::handle item : features) {
        const pyb::dict feature = dict_argument(item, "feature");
        if (!feature.contains("coords")) throw pyb::value_error("feature missing 'coords'");
        const std::vector<std::array<float, 2>> points =
            building_outline_rows(feature["coords"], "coords", "coords must have shape (N, 2)");
        // The height is chosen per feature. With a default of 10 and two features, of which only
        // the first has a height of 25, the prisms are 25 and 10 high.
        const float height = footprint_dict_height(feature, key, default_height);
        meshes.push_back(unwrap(qv::mesh::extrusion::extrude_polygon_with_options(points, height, 1.0f), ErrorText::Bare));
    }
    // Without features the loop never runs and an empty vector is merged.
    return mesh_to_python(qv::mesh::buildings::merge_meshes(meshes));
}

pyb::dict py_import_osm_buildings_from_geojson(const pyb::object& geojson, const pyb::object& height_value,
                                               const pyb::object& key_value) {
    const float default_height = building_height_argument(height_value);
    const std::optional<std::string> key = optional_text_argument(key_value, "height_key");
    const std::string text = text_argument(geojson, "geojson");
    // The key stays optional on its way into the importer, which thus can tell no key from a key
    // that was given.
    return mesh_to_python(unwrap(qv::mesh::buildings::import_footprints_from_geojson(text, default_height, key), ErrorText::Bare));
}

std::string py_infer_roof_type(const pyb::object& properties) {
    // The parsed value needs a name, because the inference below takes a pointer to it and it must
    // live until that call returns.
    const ::qv::foundation::json::Value value = unwrap(qv::mesh::buildings::parse_tags_json(text_argument(properties, "properties_json")), ErrorText::Bare);
    // The name is copied into a string of its own before it goes back to Python.
    return std::string(qv::mesh::buildings::roof_type_name(qv::mesh::buildings::infer_roof_type_from_json(&value)));
}

pyb::dict building_material_dict(const qv::mesh::buildings::BuildingMaterial& material) {
    pyb::dict out;
    // Brace initialisation accepts only a conversion that cannot narrow, so these lines stop
    // compiling if a field gets a type that does not fit a double.
    out["albedo"] = pyb::make_tuple(double{material.albedo[0]}, double{material.albedo[1]}, double{material.albedo[2]});
    out["roughness"] = pyb::float_(double{material.roughness});
    out["metallic"] = pyb::float_(double{material.metallic});
    out["ior"] = pyb::float_(double{material.ior});
    out["emissive"] = pyb::float_(double{material.emissive});
    return out;
}

pyb::dict py_material_from_name(const pyb::object& name) {
    // The lookup returns a material and not a Result, so there is nothing to unwrap, unlike the
    // tag version below, whose JSON text can be refused.
    return building_material_dict(qv::mesh::buildings::material_from_name(text_argument(name, "name")));
}

pyb::dict py_material_from_tags(const pyb::object& tags_json) {
    // Parsing comes first and may raise; the material is then inferred from the finished map.
    const qv::mesh::buildings::TagMap tags = unwrap(qv::mesh::buildings::parse_string_tags(text_argument(tags_json, "tags_json")), ErrorText::Bare);
    return building_material_dict(qv::mesh::buildings::material_from_tags(tags));
}

}  // namespace

void contribute_building_bindings(BindingCatalog& catalog) {
    using pyb::arg;
    add_documented_function(catalog, "geometry_extrude_polygon_py", "polygon, height, cap_uv_scale=None",
                            "Extrude a closed (N, 2) float32 outline into a prism mesh of the given height (Y up).",
                            &py_geometry_extrude_polygon, arg("polygon"), arg("height"),
                            arg("cap_uv_scale") = pyb::none());
    // Registered through a function that receives the module, which becomes the scope of the new
    // Python function. The temporary string behind c_str lives until the end of the return
    // expression, long enough for the constructor to read it.
    catalog.add_function("import_osm_buildings_extrude_py", [](pyb::module_& m) {
        return pyb::cpp_function(
            &py_import_osm_buildings_extrude, pyb::name("import_osm_buildings_extrude_py"), pyb::scope(m),
            arg("features"), arg("default_height") = 10.0, arg("height_key") = pyb::none(),
            pyb::doc(signature_doc("import_osm_buildings_extrude_py", "features, default_height=10.0, height_key=None",
                                   "Extrude footprints (dicts with an (N, 2) float32 'coords') into one mesh.")
                         .c_str()));
    });
    // The name and the signature text are each written out more than once here, so a renamed
    // argument has to be changed in the arg list and in the text.
    catalog.add_function("import_osm_buildings_from_geojson_py", [](pyb::module_& m) {
        return pyb::cpp_function(
            &py_import_osm_buildings_from_geojson, pyb::name("import_osm_buildings_from_geojson_py"), pyb::scope(m),
            arg("geojson"), arg("default_height") = 10.0, arg("height_key") = pyb::none(),
            pyb::doc(signature_doc("import_osm_buildings_from_geojson_py",
                                   "geojson, default_height=10.0, height_key=None",
                                   "Extrude the polygons of a GeoJSON FeatureCollection text into one mesh.")
                         .c_str()));
    });
    add_documented_function(catalog, "infer_roof_type_py", "properties_json",
                            "P4.1: Python binding for roof type inference from GeoJSON properties",
                            &py_infer_roof_type, arg("properties_json"));
    add_documented_function(catalog, "material_from_name_py", "name", "P4.2: Python binding for material by name",
                            &py_material_from_name, arg("name"));
    add_documented_function(catalog, "material_from_tags_py", "tags_json",
                            "P4.2: Python binding for material inference from OSM tags", &py_material_from_tags,
                            arg("tags_json"));
}

}  // namespace qv::py::mesh
