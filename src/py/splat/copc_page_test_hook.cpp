// Test builds only: `_copc_page_points_for_test` loads one page of node
// ranges through the COPC page source, so that its frame and colour rules
// can be checked from Python against an independent LAS reader before the
// fused scenes that build such pages exist. A release module
// (QUARVEX_TEST_HOOKS off) has no such function.
#include "py/binding_catalog.hpp"

#ifdef QUARVEX_TEST_HOOKS

#include <pybind11/numpy.h>

#include <memory>
#include <string>
#include <vector>

#include "points/splat/copc_page_source.hpp"
#include "py/arguments.hpp"
#include "py/exceptions.hpp"
#include "py/frames/frame_objects.hpp"

#endif

namespace qv::py::splat {

#ifdef QUARVEX_TEST_HOOKS

namespace {

pyb::array_t<float> copc_hook_rows(const std::vector<points::splat::Float3>& rows) {
    std::vector<float> flat;
    flat.reserve(rows.size() * 3);
    for (const auto& row : rows) flat.insert(flat.end(), row.begin(), row.end());
    return frames::owned_array(std::move(flat), {static_cast<pyb::ssize_t>(rows.size()), 3});
}

// `ranges`: (level, x, y, z, first, count) tuples of one page. Returns the
// page's positions and colours and the source's label.
pyb::dict copc_page_points_for_test(const pyb::object& path, const pyb::object& ranges, const pyb::object& origin,
                                    const pyb::object& swap_axes) {
    const std::string file = text_argument(path, "path");
    points::splat::CopcPage page;
    for (const pyb::object& item : sequence_argument(ranges, "ranges")) {
        const auto fields = sequence_argument(item, "ranges", 6);
        points::splat::CopcNodeRange range;
        range.key = {i32_argument(fields[0], "level"), i32_argument(fields[1], "x"), i32_argument(fields[2], "y"),
                     i32_argument(fields[3], "z")};
        range.first = u32_argument(fields[4], "first");
        range.count = u32_argument(fields[5], "count");
        page.point_count += range.count;
        page.ranges.push_back(range);
    }
    points::splat::CopcFrame frame;
    const auto o = double3_argument(origin, "origin");
    frame.origin = {o[0], o[1], o[2]};
    frame.swap_axes = bool_argument(swap_axes, "swap_axes");
    auto dataset = formats::copc::CopcDataset::open(file);
    if (!dataset) raise_exception(PyExc_ValueError, dataset.error().display());
    const std::uint64_t points = dataset->header.point_count;
    const auto nodes = std::make_shared<const points::splat::CopcDatasetNodes>(std::move(dataset).value());
    points::splat::CopcPageSource source(nodes, file, {std::move(page)}, frame, points);
    const points::splat::SharedPayload payload = unwrap(source.load(0));
    const auto& loaded = std::get<points::splat::PointPayload>(*payload);
    pyb::dict out;
    out["positions"] = copc_hook_rows(loaded.positions);
    out["colors"] = copc_hook_rows(loaded.colors);
    out["label"] = source.label();
    return out;
}

}  // namespace

#endif

void contribute_copc_page_test_hook(BindingCatalog& catalog) {
#ifdef QUARVEX_TEST_HOOKS
    // The tuple default is made when the module is, not kept by the catalog
    // past the interpreter's life.
    catalog.add_function("_copc_page_points_for_test", [](pyb::module_& m) {
        return pyb::cpp_function(
            &copc_page_points_for_test, pyb::name("_copc_page_points_for_test"), pyb::scope(m), pyb::arg("path"),
            pyb::arg("ranges"), pyb::arg("origin") = pyb::make_tuple(0, 0, 0), pyb::arg("swap_axes") = false,
            pyb::doc(signature_doc("_copc_page_points_for_test", "path, ranges, origin=(0, 0, 0), swap_axes=False")
                         .c_str()));
    });
#else
    (void)catalog;
#endif
}

}  // namespace qv::py::splat
