// ClipmapConfig, ClipmapMesh, clipmap_generate_py and
// calculate_triangle_reduction_py: building and inspecting a flat clipmap
// mesh from Python without a renderer. The mesh's arrays come back as NumPy
// copies.
#include <pybind11/numpy.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "terrain/clipmap/config.hpp"
#include "terrain/clipmap/level.hpp"
#include "terrain/clipmap/triangle_reduction.hpp"
#include "terrain/clipmap/vertex.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"

namespace qv::py::clipmap {

namespace {

using qv::terrain::clipmap::ClipmapConfig;
using qv::terrain::clipmap::ClipmapVertex;

// A generated mesh as Python sees it: the vertices and indices, and the
// counts its properties report. The ring ranges are not kept.
struct PyClipmapMesh {
    // The indices refer to positions in this list, so the two are only valid together, and both
    // are filled by moving from the same generated mesh.
    std::vector<ClipmapVertex> vertices;
    std::vector<std::uint32_t> indices;
    // The counts are stored when the mesh is made and are not recomputed from the lists, so code
    // that changes the lists must set the counts again.
    std::uint32_t triangle_count = 0;
    std::uint32_t ring_count = 0;
    // The baseline for reduction_percent: the triangles a grid at full resolution would need,
    // worked out from the config and not from this mesh.
    std::uint32_t full_resolution_triangles = 0;

    // Worked out again on each call from the two stored counts, so it needs no field of its own.
    // Both the property and the repr go through here and cannot disagree.
    float reduction_percent() const {
        return qv::terrain::clipmap::mesh_triangle_reduction_percent(full_resolution_triangles, triangle_count);
    }
};

// snprintf cuts the text at 63 characters. The values passed in here start as floats, and a finite
// float has at most 39 digits before the point, so a sign, the point and two decimals bring it to
// 43 characters. A double near 1e300 would not fit.
std::string format_fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The constructor behind ClipmapConfig(...). The arguments arrive as plain Python objects so that
// the conversion and its error, which names the argument, happen here and not in pybind11's
// overload matching. Nothing is returned unless every check passes.
ClipmapConfig make_config(const pyb::object& ring_count, const pyb::object& ring_resolution,
                          const pyb::object& center_resolution, const pyb::object& skirt_depth,
                          const pyb::object& morph_range) {
    ClipmapConfig config;
    config.ring_count = u32_argument(ring_count, "ring_count");
    config.ring_resolution = u32_argument(ring_resolution, "ring_resolution");
    // None means the same resolution as the rings: ring_resolution=32 alone gives a centre of 32.
    // This has to follow the line that sets ring_resolution, or the default would be copied
    // instead of the caller's value.
    config.center_resolution =
        center_resolution.is_none() ? config.ring_resolution : u32_argument(center_resolution, "center_resolution");
    // Narrowed to float before the finite check below, so that the check sees the stored value:
    // 1e39 is finite as a double but becomes infinity as a float.
    config.skirt_depth = static_cast<float>(double_argument(skirt_depth, "skirt_depth"));
    const float morph = static_cast<float>(double_argument(morph_range, "morph_range"));
    // Tested after None has been resolved, so a ring_resolution of 0 is caught whether or not a
    // centre was given. A ring_count of 0 passes this check.
    if (config.ring_resolution == 0 || config.center_resolution == 0)
        throw pyb::value_error("ring_resolution and center_resolution must be positive");
    // This must come before the clamp: std::clamp hands a NaN back unchanged, because both of its
    // comparisons are false, and infinity would quietly turn into 1.
    if (!std::isfinite(config.skirt_depth) || !std::isfinite(morph))
        throw pyb::value_error("skirt_depth and morph_range must be finite");
    // A finite value outside the range is pulled in, not refused: 1.5 is stored as 1.0 and -0.2 as
    // 0.0. The value read back can therefore differ from the one passed.
    config.morph_range = std::clamp(morph, 0.0f, 1.0f);
    return config;
}

// The defaults print as ClipmapConfig(ring_count=4, ring_resolution=64, skirt_depth=10.0,
// morph_range=0.30). The centre resolution is left out, so two configs that differ only there
// print alike, and the rounded decimals make the text unfit for rebuilding a config.
std::string config_repr(const ClipmapConfig& c) {
    return "ClipmapConfig(ring_count=" + std::to_string(c.ring_count) +
           ", ring_resolution=" + std::to_string(c.ring_resolution) +
           ", skirt_depth=" + format_fixed(c.skirt_depth, 1) + ", morph_range=" + format_fixed(c.morph_range, 2) + ")";
}

std::string mesh_repr(const PyClipmapMesh& mesh) {
    return "ClipmapMesh(vertices=" + std::to_string(mesh.vertices.size()) +
           ", triangles=" + std::to_string(mesh.triangle_count) +
           ", reduction=" + format_fixed(mesh.reduction_percent(), 1) + "%)";
}

// An (N, 2) float32 array of one two-component field of every vertex.
template <class Field>
pyb::array_t<float> vertex_pairs(const PyClipmapMesh& mesh, Field field) {
    // The callable must return something with at least two elements for any vertex. An empty mesh
    // gives an array of shape (0, 2), not an error.
    const auto n = static_cast<pyb::ssize_t>(mesh.vertices.size());
    pyb::array_t<float> out({n, pyb::ssize_t{2}});
    // The view checks the number of dimensions once and then does no bounds checks, so the loop
    // must stay within the n rows the array was made with.
    auto view = out.mutable_unchecked<2>();
    for (pyb::ssize_t i = 0; i < n; ++i) {
        const ClipmapVertex& v = mesh.vertices[static_cast<std::size_t>(i)];
        // The field callable runs twice for each vertex, once per column, so it should stay cheap
        // and free of side effects.
        view(i, 0) = field(v)[0];
        view(i, 1) = field(v)[1];
    }
    return out;
}

// The class is registered on the first call, in that call's module, and kept in the static. Later
// calls return the same object and ignore their argument; pybind11 refuses to register one C++
// type twice.
pyb::object clipmap_config_type(pyb::module_& m) {
    static pyb::object type = [&] {
        pyb::class_<ClipmapConfig> cls(m, "ClipmapConfig", pyb::is_final(),
                                       "ClipmapConfig(ring_count=4, ring_resolution=64, center_resolution=None, "
                                       "skirt_depth=10.0, morph_range=0.3)\n--\n\n"
                                       "Python-exposed clipmap configuration.");
        // The defaults are repeated in the class text and the __init__ text, so a change to one
        // has to be made in all three places.
        cls.def(pyb::init(&make_config), pyb::arg("ring_count") = 4, pyb::arg("ring_resolution") = 64,
                pyb::arg("center_resolution") = pyb::none(), pyb::arg("skirt_depth") = 10.0,
                pyb::arg("morph_range") = 0.3,
                "__init__(self, ring_count=4, ring_resolution=64, center_resolution=None, skirt_depth=10.0, "
                "morph_range=0.3)\n--\n\n");
        cls.def_property_readonly("ring_count", [](const ClipmapConfig& c) { return c.ring_count; },
                                  "The number of rings around the centre block.");
        cls.def_property_readonly("ring_resolution", [](const ClipmapConfig& c) { return c.ring_resolution; },
                                  "The cells across both bands of a ring (each side band is half of it).");
        cls.def_property_readonly("center_resolution", [](const ClipmapConfig& c) { return c.center_resolution; },
                                  "The cells across the centre block.");
        // Reads back the stored float widened to a double, which shows its rounding; a morph_range
        // of 0.3, for instance, comes back as 0.30000001192092896.
        cls.def_property_readonly("skirt_depth",
                                  [](const ClipmapConfig& c) { return static_cast<double>(c.skirt_depth); },
                                  "The downward length of the skirts that hide cracks between rings.");
        cls.def_property_readonly("morph_range",
                                  [](const ClipmapConfig& c) { return static_cast<double>(c.morph_range); },
                                  "The outer fraction of each ring over which vertices morph, in [0, 1].");
        cls.def("__repr__", &config_repr, "__repr__($self)\n--\n\n");
        return pyb::object(cls);
    }();
    return type;
}

// Uses the same one-time registration as clipmap_config_type.
pyb::object clipmap_mesh_type(pyb::module_& m) {
    static pyb::object type = [&] {
        // No constructor: a mesh comes only from clipmap_generate_py.
        pyb::class_<PyClipmapMesh> cls(m, "ClipmapMesh", pyb::is_final(), "Python-exposed clipmap mesh result.");
        // The array methods build a new array on each call, so writing to a result does not change
        // the mesh, and a caller that needs one repeatedly should keep it.
        cls.def(
            "positions",
            [](const PyClipmapMesh& mesh) {
                // Only the first two components of the position are taken, to fit the two columns
                // vertex_pairs writes.
                return vertex_pairs(mesh, [](const ClipmapVertex& v) { return std::array{v.position[0], v.position[1]}; });
            },
            "positions($self)\n--\n\nGet vertex positions as numpy array (N, 2).");
        cls.def(
            "uvs", [](const PyClipmapMesh& mesh) { return vertex_pairs(mesh, [](const ClipmapVertex& v) { return v.uv; }); },
            "uvs($self)\n--\n\nGet UV coordinates as numpy array (N, 2).");
        cls.def(
            "morph_data",
            [](const PyClipmapMesh& mesh) {
                // Both columns share one float32 array, so the ring index arrives as a float and
                // needs a cast before it can index anything in NumPy.
                return vertex_pairs(mesh, [](const ClipmapVertex& v) { return v.morph_data; });
            },
            "morph_data($self)\n--\n\nGet morph data as numpy array (N, 2): [morph_weight, ring_index].");
        cls.def(
            "indices",
            [](const PyClipmapMesh& mesh) {
                // The array is allocated with exactly as many elements as the list and is not
                // initialised; the copy then fills all of it.
                pyb::array_t<std::uint32_t> out(static_cast<pyb::ssize_t>(mesh.indices.size()));
                std::copy(mesh.indices.begin(), mesh.indices.end(), out.mutable_data());
                return out;
            },
            "indices($self)\n--\n\nGet indices as numpy array (M,).");
        cls.def_property_readonly("vertex_count", [](const PyClipmapMesh& mesh) { return mesh.vertices.size(); },
                                  "The number of vertices.");
        cls.def_property_readonly("index_count", [](const PyClipmapMesh& mesh) { return mesh.indices.size(); },
                                  "The number of indices (three per triangle).");
        cls.def_property_readonly("triangle_count", [](const PyClipmapMesh& mesh) { return mesh.triangle_count; },
                                  "The number of triangles.");
        cls.def_property_readonly("rings_count", [](const PyClipmapMesh& mesh) { return mesh.ring_count; },
                                  "The number of rings around the centre block.");
        cls.def_property_readonly("triangle_reduction_percent",
                                  [](const PyClipmapMesh& mesh) { return static_cast<double>(mesh.reduction_percent()); },
                                  "The share of triangles saved against a full-resolution grid of the same "
                                  "extent, in percent.");
        cls.def("__repr__", &mesh_repr, "__repr__($self)\n--\n\n");
        return pyb::object(cls);
    }();
    return type;
}

PyClipmapMesh clipmap_generate_py(const pyb::object& config_object, const pyb::object& center_object,
                                  const pyb::object& extent_object) {
    // All three arguments are converted before any value is judged, so a terrain_extent of the
    // wrong type is reported ahead of a centre that is not finite.
    const ClipmapConfig& config = instance_argument<ClipmapConfig>(config_object, "config", "ClipmapConfig");
    const auto center = pair_argument<float>(center_object, "center",
                                             [](const pyb::handle& item) { return float_argument(item, "center"); });
    const double extent = double_argument(extent_object, "terrain_extent");
    if (!std::isfinite(center[0]) || !std::isfinite(center[1])) throw pyb::value_error("clipmap center must be finite");
    // Written as a negated condition so that NaN, zero, negative and infinite extents all end in
    // the same ValueError.
    if (!(std::isfinite(extent) && extent > 0.0)) throw pyb::value_error("terrain_extent must be finite and positive");

    auto generated = qv::terrain::clipmap::clipmap_generate(config, center, static_cast<float>(extent));
    if (!generated) throw pyb::value_error("clipmap generation failed: " + generated.error().message());
    PyClipmapMesh mesh;
    // Taken before the two moves below, because the generated lists cannot be relied on once their
    // contents have been moved out.
    mesh.triangle_count = static_cast<std::uint32_t>(generated->triangle_count());
    mesh.vertices = std::move(generated->vertices);
    mesh.indices = std::move(generated->indices);
    mesh.ring_count = config.ring_count;
    mesh.full_resolution_triangles = qv::terrain::clipmap::full_resolution_triangle_count(config);
    return mesh;
}

// Works from two bare counts, without a mesh. It calls a different library function from the one
// behind the mesh's own property, so a change to one does not carry over to the other.
double calculate_triangle_reduction_py(const pyb::object& full, const pyb::object& clipmap_triangles) {
    const std::uint32_t full_count = u32_argument(full, "full_res_triangles");
    const std::uint32_t clipmap_count = u32_argument(clipmap_triangles, "clipmap_triangles");
    return static_cast<double>(qv::terrain::clipmap::triangle_reduction_percent(full_count, clipmap_count));
}

}  // namespace

// The catalogue receives functions that build the classes and callables for a given module;
// registering here creates no Python type yet.
void contribute_clipmap(BindingCatalog& catalog) {
    using pyb::arg;
    catalog.add_class("ClipmapConfig", &clipmap_config_type);
    catalog.add_class("ClipmapMesh", &clipmap_mesh_type);
    // The function object is returned to the catalogue and not attached to the module here; the
    // scope only tells pybind11 which module it belongs to.
    catalog.add_function("clipmap_generate_py", [](pyb::module_& m) {
        return pyb::cpp_function(&clipmap_generate_py, pyb::name("clipmap_generate_py"), pyb::scope(m),
                                 arg("config"), arg("center"), arg("terrain_extent"),
                                 pyb::doc("clipmap_generate_py(config, center, terrain_extent)\n--\n\n"
                                          "Generate a clipmap mesh from configuration."));
    });
    catalog.add_function("calculate_triangle_reduction_py", [](pyb::module_& m) {
        return pyb::cpp_function(&calculate_triangle_reduction_py, pyb::name("calculate_triangle_reduction_py"),
                                 pyb::scope(m), arg("full_res_triangles"), arg("clipmap_triangles"),
                                 pyb::doc("calculate_triangle_reduction_py(full_res_triangles, clipmap_triangles)\n--\n\n"
                                          "Calculate triangle reduction percentage."));
    });
}

}  // namespace qv::py::clipmap
