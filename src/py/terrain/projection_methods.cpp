#include "py/terrain/projection_methods.hpp"

#include <pybind11/numpy.h>

#include <cstring>

#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/terrain/attribute_reading.hpp"
#include "terrain/params/projection.hpp"

namespace qv::py::terrain {

namespace {

namespace tp = qv::terrain::params;

// A two-dimensional float32 NumPy array, any strides; nothing else is
// converted.
tp::FloatGridView float32_grid_argument(const pyb::handle& value, const char* name) {
    const auto array = typed_array_argument<float>(value, name, 2);
    return {reinterpret_cast<const std::byte*>(array.data()), static_cast<std::size_t>(array.shape(0)),
            static_cast<std::size_t>(array.shape(1)), array.strides(0), array.strides(1)};
}

std::vector<tp::TerrainSample> terrain_samples_argument(const pyb::handle& value) {
    if (PyUnicode_Check(value.ptr()) || !PySequence_Check(value.ptr()))
        throw pyb::type_error("argument 'points' must be a sequence of [u, v, height, offset] samples, not " +
                              python_type_name(value));
    std::vector<tp::TerrainSample> samples;
    for (auto item : pyb::reinterpret_borrow<pyb::sequence>(value)) {
        if (PyUnicode_Check(item.ptr()) || !PySequence_Check(item.ptr()))
            throw pyb::type_error("argument 'points' items must be sequences of four numbers, not " +
                                  python_type_name(item));
        const auto numbers = pyb::reinterpret_borrow<pyb::sequence>(item);
        if (numbers.size() != 4)
            throw pyb::value_error("argument 'points' items must hold exactly four numbers (got " +
                                   std::to_string(numbers.size()) + ")");
        samples.push_back({double_argument(numbers[0], "points"), double_argument(numbers[1], "points"),
                           double_argument(numbers[2], "points"), double_argument(numbers[3], "points")});
    }
    return samples;
}

pyb::list project_terrain_points(const TerrainRenderParams& self, const pyb::object& points) {
    const std::vector<tp::TerrainSample> samples = terrain_samples_argument(points);
    const auto projected = checked(tp::project_terrain_points(self.native, samples));
    pyb::list out;
    for (const auto& point : projected) {
        if (!point) {
            out.append(pyb::none());
            continue;
        }
        pyb::list xyz;
        xyz.append(point->x);
        xyz.append(point->y);
        xyz.append(static_cast<double>(point->depth));
        out.append(std::move(xyz));
    }
    return out;
}

pyb::array_t<float> project_terrain_depth(const TerrainRenderParams& self, const pyb::object& heightmap,
                                          const pyb::object& size_px, const pyb::object& nodata_height_below) {
    const tp::FloatGridView heights = float32_grid_argument(heightmap, "heightmap");
    if (PyUnicode_Check(size_px.ptr()) || !PySequence_Check(size_px.ptr()) ||
        pyb::reinterpret_borrow<pyb::sequence>(size_px).size() != 2)
        throw pyb::type_error("argument 'size_px' must be a pair of non-negative integers, not " +
                              python_type_name(size_px));
    const auto size = pyb::reinterpret_borrow<pyb::sequence>(size_px);
    const std::uint64_t width = u64_index_argument(size[0], "size_px");
    const std::uint64_t height = u64_index_argument(size[1], "size_px");
    std::optional<float> nodata;
    if (!nodata_height_below.is_none()) nodata = float_argument(nodata_height_below, "nodata_height_below");

    const tp::DepthImage image = checked(tp::project_terrain_depth(self.native, heights, width, height, nodata));
    pyb::array_t<float> out({static_cast<pyb::ssize_t>(image.height), static_cast<pyb::ssize_t>(image.width)});
    std::memcpy(out.mutable_data(), image.values.data(), image.values.size() * sizeof(float));
    return out;
}

pyb::array_t<float> unproject_terrain_depth(const TerrainRenderParams& self, const pyb::object& depth) {
    const tp::FloatGridView view = float32_grid_argument(depth, "depth");
    const tp::UvImage image = checked(tp::unproject_terrain_depth(self.native, view));
    pyb::array_t<float> out(
        {static_cast<pyb::ssize_t>(image.rows), static_cast<pyb::ssize_t>(image.columns), pyb::ssize_t{2}});
    std::memcpy(out.mutable_data(), image.uv.data(), image.uv.size() * sizeof(float));
    return out;
}

}  // namespace

void add_projection_methods(pyb::class_<TerrainRenderParams>& cls) {
    cls.def("project_terrain_points", &project_terrain_points, pyb::arg("points"),
            signature_doc("project_terrain_points", "$self, points",
                          "Project terrain UV, raw height and an elevation offset through the exact\n"
                          "camera and height transform used by the mesh/flat-clipmap terrain pass.")
                .c_str());
    cls.def("project_terrain_depth", &project_terrain_depth, pyb::arg("heightmap"), pyb::arg("size_px"),
            pyb::arg("nodata_height_below") = pyb::none(),
            signature_doc("project_terrain_depth", "$self, heightmap, size_px, nodata_height_below=None",
                          "Rasterize the DEM triangles once without crossing Python for every cell.")
                .c_str());
    cls.def("unproject_terrain_depth", &unproject_terrain_depth, pyb::arg("depth"),
            signature_doc("unproject_terrain_depth", "$self, depth",
                          "Recover the visible terrain UV at each depth pixel using the same camera.")
                .c_str());
}

}  // namespace qv::py::terrain
