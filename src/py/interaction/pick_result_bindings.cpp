// PickResult, RichPickResult, TerrainQueryResult and HeightfieldHit: read-only
// records of what a pick or a terrain query found. The first three are built
// from Python; HeightfieldHit has no constructor.
#include <array>
#include <optional>
#include <string>

#include "render/interaction/pick_results.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"

namespace qv::py::interaction {

namespace {

using render::interaction::HeightfieldHit;
using render::interaction::PickResult;
using render::interaction::RichPickResult;
using render::interaction::TerrainQueryResult;

// The tuple's length follows from the array's type, so one template serves vectors of different
// sizes. Each read of a property that uses it builds a new tuple, and as tuples are immutable
// nothing done to it reaches the record.
template <class T, std::size_t N>
pyb::tuple float_tuple(const std::array<T, N>& values) {
    pyb::tuple out(N);
    for (std::size_t i = 0; i < N; ++i) out[i] = pyb::float_(static_cast<double>(values[i]));
    return out;
}

// Tests for presence, not for zero: a slope of 0.0 on flat ground stays 0.0, and only an absent
// value becomes None. The float is widened exactly, so a stored 0.1f shows in Python as
// 0.10000000149011612.
pyb::object optional_float(const std::optional<float>& value) {
    if (!value) return pyb::none();
    return pyb::float_(static_cast<double>(*value));
}

// The static local makes the class on the first call and hands the same object back afterwards,
// whatever module a later call passes. This matters because pybind11 refuses to register one C++
// type twice. If building throws, the static stays unset and the next call tries again. The other
// type functions here work the same way.
pyb::object pick_result_type(pyb::module_& m) {
    static pyb::object type = [&] {
        // is_final keeps Python code from subclassing the record. The signature followed by "--"
        // and a blank line is the docstring form from which CPython takes a text signature, so the
        // line breaks must stay as they are.
        pyb::class_<PickResult> cls(m, "PickResult", pyb::is_final(),
                                    "PickResult(feature_id, screen_x, screen_y)\n--\n\n");
        // The parameters are plain objects so that the argument helpers, not pybind11's own
        // casters, do the converting and know each argument's name. world_pos and layer_name are
        // not parameters and keep the struct's initial values.
        cls.def(pyb::init([](const pyb::object& feature_id, const pyb::object& screen_x, const pyb::object& screen_y) {
                    PickResult pick;
                    pick.feature_id = u32_argument(feature_id, "feature_id");
                    pick.screen_x = u32_argument(screen_x, "screen_x");
                    pick.screen_y = u32_argument(screen_y, "screen_y");
                    return pick;
                }),
                pyb::arg("feature_id"), pyb::arg("screen_x"), pyb::arg("screen_y"),
                "__init__(self, feature_id, screen_x, screen_y)\n--\n\n");
        cls.def_property_readonly("feature_id", [](const PickResult& p) { return p.feature_id; },
                                  "The id of the picked feature.");
        cls.def_property_readonly("screen_x", [](const PickResult& p) { return p.screen_x; },
                                  "The pixel column that was picked.");
        cls.def_property_readonly("screen_y", [](const PickResult& p) { return p.screen_y; },
                                  "The pixel row that was picked.");
        // The return type is spelled out because the branches return different types, none and
        // tuple, from which a lambda cannot deduce one.
        cls.def_property_readonly("world_pos", [](const PickResult& p) -> pyb::object {
            if (!p.world_pos) return pyb::none();
            return float_tuple(*p.world_pos);
        }, "The world position (x, y, z) of the hit, or None.");
        // An empty layer name is still a name and comes out as ""; None is kept for a pick that
        // has no layer name at all.
        cls.def_property_readonly("layer_name", [](const PickResult& p) -> pyb::object {
            if (!p.layer_name) return pyb::none();
            return pyb::str(*p.layer_name);
        }, "The name of the layer the feature belongs to, or None.");
        cls.def("__repr__", &PickResult::repr, "__repr__($self)\n--\n\n");
        // Drops the typed class_ wrapper and keeps a plain reference to the same Python class,
        // which is what the static holds.
        return pyb::object(cls);
    }();
    return type;
}

// Unlike PickResult, this record has a layer name and a world position in every instance, so those
// two getters have no None case. The terrain values are the optional ones and go through
// optional_float.
pyb::object rich_pick_result_type(pyb::module_& m) {
    static pyb::object type = [&] {
        pyb::class_<RichPickResult> cls(m, "RichPickResult", pyb::is_final(),
                                        "RichPickResult(feature_id, layer_name)\n--\n\n");
        // Only these two fields can be given from Python. With no setters on the class, the others
        // keep the struct's initial values for the life of a record built this way.
        cls.def(pyb::init([](const pyb::object& feature_id, const pyb::object& layer_name) {
                    RichPickResult pick;
                    pick.feature_id = u32_argument(feature_id, "feature_id");
                    pick.layer_name = text_argument(layer_name, "layer_name");
                    return pick;
                }),
                pyb::arg("feature_id"), pyb::arg("layer_name"), "__init__(self, feature_id, layer_name)\n--\n\n");
        cls.def_property_readonly("feature_id", [](const RichPickResult& p) { return p.feature_id; },
                                  "The id of the picked feature.");
        cls.def_property_readonly("layer_name", [](const RichPickResult& p) { return p.layer_name; },
                                  "The name of the layer the feature belongs to.");
        cls.def_property_readonly("world_pos", [](const RichPickResult& p) { return float_tuple(p.world_pos); },
                                  "The world position (x, y, z) of the hit.");
        // Builds a new dict on each read, so changing the returned dict leaves the record as it
        // was. A caller after a single value does better with get_attribute, which makes no dict.
        cls.def_property_readonly("attributes", [](const RichPickResult& p) {
            pyb::dict out;
            for (const auto& [key, value] : p.attributes) out[pyb::str(key)] = pyb::str(value);
            return out;
        }, "The feature's attributes, a dict of str to str.");
        cls.def_property_readonly("hit_distance",
                                  [](const RichPickResult& p) { return static_cast<double>(p.hit_distance); },
                                  "The distance from the ray's origin to the hit.");
        cls.def_property_readonly("terrain_elevation",
                                  [](const RichPickResult& p) { return optional_float(p.terrain_elevation); },
                                  "The terrain's elevation under the hit, or None.");
        cls.def_property_readonly("terrain_slope",
                                  [](const RichPickResult& p) { return optional_float(p.terrain_slope); },
                                  "The terrain's slope under the hit in degrees, or None.");
        cls.def_property_readonly("terrain_aspect",
                                  [](const RichPickResult& p) { return optional_float(p.terrain_aspect); },
                                  "The terrain's aspect under the hit in degrees, or None.");
        cls.def(
            "get_attribute",
            [](const RichPickResult& p, const pyb::object& key) -> pyb::object {
                // A missing key gives None rather than a KeyError, and an attribute whose value is
                // an empty string gives "", so the two can be told apart.
                const auto value = p.attribute(text_argument(key, "key"));
                if (!value) return pyb::none();
                return pyb::str(*value);
            },
            pyb::arg("key"), "get_attribute($self, key)\n--\n\nGet attribute by key");
        cls.def("__repr__", &RichPickResult::repr, "__repr__($self)\n--\n\n");
        return pyb::object(cls);
    }();
    return type;
}

// Python supplies the three scalars only. world_pos and normal can be read but not passed in, so a
// result built from Python shows the struct's initial values for them.
pyb::object terrain_query_result_type(pyb::module_& m) {
    static pyb::object type = [&] {
        pyb::class_<TerrainQueryResult> cls(m, "TerrainQueryResult", pyb::is_final(),
                                            "TerrainQueryResult(elevation, slope, aspect)\n--\n\n");
        cls.def(pyb::init([](const pyb::object& elevation, const pyb::object& slope, const pyb::object& aspect) {
                    TerrainQueryResult query;
                    // The three are converted one statement at a time, so the first bad argument
                    // in parameter order is the one reported, and an exception discards the
                    // half-filled query.
                    query.elevation = float_argument(elevation, "elevation");
                    query.slope = float_argument(slope, "slope");
                    query.aspect = float_argument(aspect, "aspect");
                    return query;
                }),
                pyb::arg("elevation"), pyb::arg("slope"), pyb::arg("aspect"),
                "__init__(self, elevation, slope, aspect)\n--\n\n");
        cls.def_property_readonly("elevation",
                                  [](const TerrainQueryResult& q) { return static_cast<double>(q.elevation); },
                                  "The terrain's elevation at the queried point.");
        cls.def_property_readonly("slope", [](const TerrainQueryResult& q) { return static_cast<double>(q.slope); },
                                  "The terrain's slope there, in degrees.");
        cls.def_property_readonly("aspect", [](const TerrainQueryResult& q) { return static_cast<double>(q.aspect); },
                                  "The terrain's aspect there, in degrees.");
        cls.def_property_readonly("world_pos", [](const TerrainQueryResult& q) { return float_tuple(q.world_pos); },
                                  "The world position (x, y, z) of the point.");
        cls.def_property_readonly("normal", [](const TerrainQueryResult& q) { return float_tuple(q.normal); },
                                  "The terrain's unit normal (x, y, z) there.");
        cls.def("__repr__", &TerrainQueryResult::repr, "__repr__($self)\n--\n\n");
        return pyb::object(cls);
    }();
    return type;
}

pyb::object heightfield_hit_type(pyb::module_& m) {
    static pyb::object type = [&] {
        pyb::class_<HeightfieldHit> cls(m, "HeightfieldHit", pyb::is_final());
        // Hits are only ever made natively.
        cls.def(pyb::init([](const pyb::args&, const pyb::kwargs&) -> HeightfieldHit* {
            throw pyb::type_error("No constructor defined");
        }));
        cls.def_property_readonly("position", [](const HeightfieldHit& h) { return float_tuple(h.position); },
                                  "The world position (x, y, z) where the ray met the height field.");
        // t counts in lengths of the direction vector, so it equals a distance only for a unit
        // direction. From origin (0, 0, 10), direction (0, 0, -1) reaches (0, 0, 6) at t = 4, but
        // direction (0, 0, -2) reaches it at t = 2.
        cls.def_property_readonly("t", [](const HeightfieldHit& h) { return static_cast<double>(h.t); },
                                  "The ray parameter of the hit (origin + t * direction).");
        cls.def_property_readonly("uv", [](const HeightfieldHit& h) { return float_tuple(h.uv); },
                                  "The hit's texture coordinates (u, v) on the height field.");
        cls.def_property_readonly("elevation",
                                  [](const HeightfieldHit& h) { return static_cast<double>(h.elevation); },
                                  "The height field's elevation at the hit.");
        cls.def_property_readonly("normal", [](const HeightfieldHit& h) { return float_tuple(h.normal); },
                                  "The height field's unit normal (x, y, z) at the hit.");
        cls.def_property_readonly("slope", [](const HeightfieldHit& h) { return static_cast<double>(h.slope); },
                                  "The slope at the hit, in degrees.");
        cls.def_property_readonly("aspect", [](const HeightfieldHit& h) { return static_cast<double>(h.aspect); },
                                  "The aspect at the hit, in degrees.");
        cls.def("__repr__", &HeightfieldHit::repr, "__repr__($self)\n--\n\n");
        return pyb::object(cls);
    }();
    return type;
}

}  // namespace

// Passes the functions themselves, so no class is built by these lines. Each name is repeated in
// the function's class_ call, and the two have to be changed together.
void contribute_pick_results(BindingCatalog& catalog) {
    catalog.add_class("PickResult", &pick_result_type);
    catalog.add_class("RichPickResult", &rich_pick_result_type);
    catalog.add_class("TerrainQueryResult", &terrain_query_result_type);
    catalog.add_class("HeightfieldHit", &heightfield_hit_type);
}

}  // namespace qv::py::interaction
