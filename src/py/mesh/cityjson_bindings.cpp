// CityJSON city models for Python: the file's metadata and, per building,
// its mesh as flat lists with its heights, roof type and material. Every
// refusal is ValueError "CityJSON error: ...".
#include <pybind11/pybind11.h>

#include "mesh/cityjson/cityjson_read.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"

namespace qv::py::mesh {

namespace {

// Returns a tuple of N Python floats, widened from the stored type to double. Widening keeps the
// stored value, so a float32 0.1 reaches Python as 0.10000000149011612.
template <class T, std::size_t N>
pyb::tuple cityjson_float_tuple(const std::array<T, N>& values) {
    pyb::tuple out(N);
    for (std::size_t i = 0; i < N; ++i) out[i] = pyb::float_(static_cast<double>(values[i]));
    return out;
}

template <class T>
pyb::list cityjson_float_list(const std::vector<T>& values) {
    pyb::list out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) out[i] = pyb::float_(static_cast<double>(values[i]));
    return out;
}

// An absent height becomes None, which keeps it apart from a real height of 0.0. The float is
// wrapped as pyb::object so that both branches of the conditional have one type.
pyb::object cityjson_optional_float(const std::optional<float>& value) {
    return value ? pyb::object(pyb::float_(double{*value})) : pyb::none();
}

// Positions are flat, three values to a vertex, and indices three to a triangle, so the counts
// come from dividing by 3: 24 position values and 36 indices give 8 vertices and 12 triangles.
pyb::dict cityjson_building_dict(const qv::mesh::cityjson::BuildingGeom& building) {
    pyb::dict out;
    out["id"] = pyb::str(building.id);
    out["vertex_count"] = building.positions.size() / 3;
    out["triangle_count"] = building.indices.size() / 3;
    out["lod"] = static_cast<int>(building.lod);
    out["height"] = cityjson_optional_float(building.height);
    out["ground_height"] = cityjson_optional_float(building.ground_height);
    out["roof_type"] = pyb::str(std::string(qv::mesh::buildings::roof_type_name(building.roof_type)));
    pyb::dict material;
    material["albedo"] = cityjson_float_tuple(building.material.albedo);
    material["roughness"] = pyb::float_(double{building.material.roughness});
    material["metallic"] = pyb::float_(double{building.material.metallic});
    out["material"] = material;
    out["positions"] = cityjson_float_list(building.positions);
    // The list is created at its full length and filled by index; appending instead would leave
    // the preset slots empty in front.
    pyb::list indices(building.indices.size());
    for (std::size_t i = 0; i < building.indices.size(); ++i) indices[i] = pyb::int_(building.indices[i]);
    out["indices"] = indices;
    out["normals"] = cityjson_float_list(building.normals);
    return out;
}

pyb::dict py_parse_cityjson(const pyb::object& data) {
    const qv::mesh::cityjson::CityModel model = unwrap(qv::mesh::cityjson::parse_cityjson(exact_bytes_argument(data, "data")), ErrorText::Bare);
    pyb::dict metadata;
    metadata["version"] = pyb::str(model.version);
    // This key is present even without a reference system, with the value None.
    metadata["crs_epsg"] = model.crs_epsg ? pyb::object(pyb::int_(*model.crs_epsg)) : pyb::none();
    metadata["scale"] = cityjson_float_tuple(model.transform.scale);
    metadata["translate"] = cityjson_float_tuple(model.transform.translate);
    // Unlike crs_epsg, a missing extent leaves the key out, so Python code has to test for
    // "extent" before reading it.
    if (model.extent) metadata["extent"] = cityjson_float_tuple(*model.extent);
    pyb::list buildings;
    for (const qv::mesh::cityjson::BuildingGeom& building : model.buildings) buildings.append(cityjson_building_dict(building));
    pyb::dict out;
    out["metadata"] = metadata;
    out["buildings"] = buildings;
    out["building_count"] = model.buildings.size();
    return out;
}

}  // namespace

void contribute_cityjson_bindings(BindingCatalog& catalog) {
    add_documented_function(catalog, "parse_cityjson_py", "data", "P4.3: Python binding for CityJSON parsing",
                            &py_parse_cityjson, pyb::arg("data"));
}

}  // namespace qv::py::mesh
