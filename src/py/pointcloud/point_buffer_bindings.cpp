// PointBuffer: a host point cloud that hands out interleaved float32 vertex
// arrays for the caller to upload.
#include <pybind11/numpy.h>

#include <optional>
#include <vector>

#include "points/cloud/point_buffer.hpp"
#include "points/cloud/point_layouts.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/frames/frame_objects.hpp"

namespace qv::py::pointcloud {

namespace {

using points::cloud::PointBuffer;

constexpr const char* kClassDoc =
    "PointBuffer(positions, colors=None)\n--\n\nPython-visible point buffer with GPU interleaving support.";
constexpr const char* kCreateDoc =
    "create_gpu_buffer($self)\n--\n\n"
    "Create an interleaved GPU vertex buffer as a numpy float32 array.\n\n"
    "Each point is 6 floats (24 bytes): x, y, z relative to the first point\n"
    "when it lies farther than 1000 units from the origin (else unshifted),\n"
    "then r, g, b normalised from u8 to 0.0..1.0, white if absent.";
constexpr const char* kAnchoredDoc =
    "create_gpu_buffer_anchored($self, anchor_origin)\n--\n\n"
    "Create a GPU buffer relative to an explicit world-space anchor.\n\n"
    "Same layout as create_gpu_buffer. An anchor that is not finite or lies\n"
    "no farther than 1000 units from the origin is replaced by the origin.";
constexpr const char* kViewerDoc =
    "create_viewer_gpu_buffer($self, bounds_min, bounds_max)\n--\n\n"
    "Create a viewer-compatible GPU buffer as a numpy float32 array.\n\n"
    "Each point is 12 floats (48 bytes), matching the viewer's PointInstance3D:\n"
    "position (3), normalised elevation (1), colour (3), intensity (1), size (1)\n"
    "and padding (3). bounds_min and bounds_max are used for elevation\n"
    "normalisation.";

pyb::array_t<float> float_array(std::vector<float>&& values) {
    const auto size = static_cast<pyb::ssize_t>(values.size());
    return frames::owned_array(std::move(values), {size});
}

pyb::object point_buffer_type(pyb::module_& m) {
    static pyb::object type = [&] {
        pyb::class_<PointBuffer> cls(m, "PointBuffer", pyb::is_final(), kClassDoc);
        cls.def(pyb::init([](const pyb::object& positions, const pyb::object& colors) {
                    std::vector<double> coordinates = double_list_argument(positions, "positions");
                    std::optional<std::vector<std::uint8_t>> bytes;
                    if (!colors.is_none()) bytes = u8_list_argument(colors, "colors");
                    return unwrap(PointBuffer::create(std::move(coordinates), std::move(bytes)));
                }),
                pyb::arg("positions"), pyb::arg("colors") = pyb::none(),
                "__init__(self, positions, colors=None)\n--\n\n");
        cls.def_property_readonly(
            "point_count", [](const PointBuffer& b) { return b.point_count; },
            "Number of points stored in this buffer.");
        cls.def("byte_size", &points::cloud::cpu_byte_size,
                "byte_size($self)\n--\n\nRaw CPU byte size (positions + colors).");
        cls.def("gpu_byte_size", &points::cloud::gpu_byte_size,
                "gpu_byte_size($self)\n--\n\n"
                "Byte size of the interleaved GPU buffer that `create_gpu_buffer` produces.");
        cls.def(
            "create_gpu_buffer",
            [](const PointBuffer& b) {
                return float_array(points::cloud::interleave_anchored(b, points::cloud::implicit_anchor(b)));
            },
            kCreateDoc);
        cls.def(
            "create_gpu_buffer_anchored",
            [](const PointBuffer& b, const pyb::object& anchor_origin) {
                const auto anchor = number_tuple_argument(anchor_origin, "anchor_origin", 3);
                return float_array(points::cloud::interleave_anchored(b, {anchor[0], anchor[1], anchor[2]}));
            },
            pyb::arg("anchor_origin"), kAnchoredDoc);
        cls.def(
            "create_viewer_gpu_buffer",
            [](const PointBuffer& b, const pyb::object& bounds_min, const pyb::object& bounds_max) {
                const auto lo = foundation::math::from_array(double3_argument(bounds_min, "bounds_min"));
                const auto hi = foundation::math::from_array(double3_argument(bounds_max, "bounds_max"));
                return float_array(points::cloud::interleave_viewer(b, lo, hi));
            },
            pyb::arg("bounds_min"), pyb::arg("bounds_max"), kViewerDoc);
        cls.def("__repr__", &points::cloud::describe, "__repr__($self)\n--\n\n");
        return pyb::object(cls);
    }();
    return type;
}

}  // namespace

void contribute_point_buffer(BindingCatalog& catalog) { catalog.add_class("PointBuffer", &point_buffer_type); }

}  // namespace qv::py::pointcloud
