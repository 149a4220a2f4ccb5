// Test builds only: `_point_surfels_for_test(positions, radius)` returns the
// surfel words the page loader gives a page of LiDAR points, and
// `_copc_nodes_for_test(path, origin, z_up)` the non-empty nodes of a COPC
// dataset with the boxes its point pages are bounded by, so that both can
// be checked from Python against independent references. A release module
// (QUARVEX_TEST_HOOKS off) has neither.
#include "py/binding_catalog.hpp"

#ifdef QUARVEX_TEST_HOOKS

#include <pybind11/numpy.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "points/splat/copc_pages.hpp"
#include "points/splat/surfel.hpp"
#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/frames/frame_objects.hpp"

#endif

namespace qv::py::splat {

#ifdef QUARVEX_TEST_HOOKS

namespace {

pyb::array_t<std::uint32_t> point_surfels_for_test(const pyb::object& positions, const pyb::object& radius) {
    const auto array = typed_array_argument<float>(positions, "positions", 2);
    if (array.shape(1) != 3) throw pyb::value_error("positions must have shape (N, 3)");
    const auto rows = row_major<float>(array);
    std::vector<points::splat::Float3> points(static_cast<std::size_t>(array.shape(0)));
    for (std::size_t i = 0; i < points.size(); ++i) {
        points[i] = {rows.data()[3 * i], rows.data()[3 * i + 1], rows.data()[3 * i + 2]};
    }
    std::vector<std::uint32_t> words = points::splat::surfel::estimate_point_surfels(points, float_argument(radius, "radius"));
    const auto n = static_cast<pyb::ssize_t>(words.size());
    return frames::owned_array(std::move(words), {n});
}

// [((level, x, y, z), count, (min x, y, z), (max x, y, z)), ...] in key order.
pyb::list copc_nodes_for_test(const pyb::object& path, const pyb::object& origin, const pyb::object& z_up) {
    auto dataset = formats::copc::CopcDataset::open(text_argument(path, "path"));
    if (!dataset) raise_exception(PyExc_ValueError, dataset.error().display());
    const auto o = double3_tuple_argument(origin, "origin");
    std::uint64_t total = 0;
    auto nodes = points::splat::copc_nodes(*dataset, points::splat::CopcFrame{{o[0], o[1], o[2]}, bool_argument(z_up, "z_up")}, total);
    std::sort(nodes.begin(), nodes.end(), [](const points::splat::CopcNode& l, const points::splat::CopcNode& r) {
        return std::tie(l.key.level, l.key.x, l.key.y, l.key.z) < std::tie(r.key.level, r.key.x, r.key.y, r.key.z);
    });
    pyb::list out;
    for (const auto& node : nodes) {
        out.append(pyb::make_tuple(pyb::make_tuple(node.key.level, node.key.x, node.key.y, node.key.z), node.count,
                                   pyb::make_tuple(node.box.min[0], node.box.min[1], node.box.min[2]),
                                   pyb::make_tuple(node.box.max[0], node.box.max[1], node.box.max[2])));
    }
    return out;
}

}  // namespace

#endif

void contribute_point_surfels_test_hook(BindingCatalog& catalog) {
#ifdef QUARVEX_TEST_HOOKS
    catalog.add_function("_point_surfels_for_test", [](pyb::module_& m) {
        return pyb::cpp_function(&point_surfels_for_test, pyb::name("_point_surfels_for_test"), pyb::scope(m),
                                 pyb::arg("positions"), pyb::arg("radius"),
                                 pyb::doc(signature_doc("_point_surfels_for_test", "positions, radius").c_str()));
    });
    catalog.add_function("_copc_nodes_for_test", [](pyb::module_& m) {
        return pyb::cpp_function(&copc_nodes_for_test, pyb::name("_copc_nodes_for_test"), pyb::scope(m),
                                 pyb::arg("path"), pyb::arg("origin"), pyb::arg("z_up"),
                                 pyb::doc(signature_doc("_copc_nodes_for_test", "path, origin, z_up").c_str()));
    });
#else
    (void)catalog;
#endif
}

}  // namespace qv::py::splat
