// Test builds only: `_overlay_for_test` runs the exact overlay on polygons
// given as lists of rings of (x, y) pairs (the first ring the exterior), so
// the tests can compare its results with an independent library. Built into
// the module only when the build compiles the tests (QUARVEX_TEST_HOOKS); a
// release module has no such function.
#include "py/binding_catalog.hpp"

#ifdef QUARVEX_TEST_HOOKS

#include <string>
#include <vector>

#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "vector/overlay/driver/overlay.hpp"

#endif

namespace qv::py::vector {

#ifdef QUARVEX_TEST_HOOKS

namespace {

using qv::vector::overlay::model::BooleanOp;
using qv::vector::overlay::model::Point;
using qv::vector::overlay::model::Polygon;
using qv::vector::overlay::model::Ring;

// Points keep the order they were given in, and nothing here closes or reverses the ring. An empty
// sequence gives an empty ring. Each point is converted as a tuple of two numbers before both are
// read by index.
Ring hook_ring(const pyb::handle& value, const char* name) {
    Ring ring;
    for (const pyb::object& point : sequence_argument(value, name)) {
        const std::vector<double> xy = number_tuple_argument(point, name, 2);
        ring.push_back(Point{xy[0], xy[1]});
    }
    return ring;
}

// Takes three levels of nesting: polygons, rings, points. For [[r0, r1, r2], [r3]] the first
// polygon has exterior r0 and holes r1 and r2, the second has exterior r3 alone. A polygon with no
// rings still gets its place in the result, with an empty exterior. The same argument name goes
// down to each level for the error text.
std::vector<Polygon> hook_polygons(const pyb::handle& value, const char* name) {
    std::vector<Polygon> polygons;
    for (const pyb::object& rings : sequence_argument(value, name)) {
        Polygon polygon;
        bool first = true;
        for (const pyb::object& ring : sequence_argument(rings, name)) {
            if (first) {
                polygon.exterior = hook_ring(ring, name);
                first = false;
            } else {
                polygon.holes.push_back(hook_ring(ring, name));
            }
        }
        polygons.push_back(std::move(polygon));
    }
    return polygons;
}

// The match is exact and case-sensitive, so "union" raises ValueError. No return follows the last
// line, so raise_exception must not come back.
BooleanOp hook_op(const pyb::handle& value) {
    const std::string name = text_argument(value, "op");
    if (name == "Union") return BooleanOp::Union;
    if (name == "Intersection") return BooleanOp::Intersection;
    if (name == "Difference") return BooleanOp::Difference;
    if (name == "SymmetricDifference") return BooleanOp::SymmetricDifference;
    raise_exception(PyExc_ValueError, "op must be Union, Intersection, Difference or SymmetricDifference");
}

pyb::list overlay_ring_list(const Ring& ring) {
    pyb::list out;
    for (const Point& p : ring) out.append(pyb::make_tuple(p.x, p.y));
    return out;
}

// Both polygon lists are converted before the operation name, so a bad polygon is reported ahead
// of a bad op.
pyb::dict overlay_for_test(const pyb::object& a, const pyb::object& b, const pyb::object& op) {
    const std::vector<Polygon> left = hook_polygons(a, "a");
    const std::vector<Polygon> right = hook_polygons(b, "b");
    const auto result = qv::vector::overlay::driver::overlay(left, right, hook_op(op));
    // A failed overlay becomes a RuntimeError with the engine's message. The result is read only
    // past this check.
    if (!result) raise_exception(PyExc_RuntimeError, result.error().message);
    pyb::list polygons;
    for (const Polygon& polygon : result->geometry.polygons) {
        pyb::list rings;
        // The exterior goes in first, so the output nests as the inputs do and can be passed in
        // again as an operand.
        rings.append(overlay_ring_list(polygon.exterior));
        for (const Ring& hole : polygon.holes) rings.append(overlay_ring_list(hole));
        polygons.append(rings);
    }
    pyb::dict out;
    out["polygons"] = polygons;
    out["max_snap_motion"] = result->max_snap_motion;
    out["snap_motion_bound"] = result->snap_motion_bound;
    out["snap_step"] = result->snap_step;
    return out;
}

}  // namespace

#endif

// Defined in both builds, so a caller needs no condition of its own; without the macro it adds
// nothing to the catalog.
void contribute_overlay_test_hook(BindingCatalog& catalog) {
#ifdef QUARVEX_TEST_HOOKS
    add_function(catalog, "_overlay_for_test", "a, b, op", &overlay_for_test, pyb::arg("a"), pyb::arg("b"),
                 pyb::arg("op"));
#else
    (void)catalog;
#endif
}

}  // namespace qv::py::vector
