// TerrainSpike's CPU analyses of a height grid: contours and slope/aspect.
// They neither read nor change the renderer.
#include <pybind11/numpy.h>

#include <string>

#include "py/arguments.hpp"
#include "py/call_borrow.hpp"
#include "py/exceptions.hpp"
#include "py/terrain_spike/terrain_spike_methods.hpp"
#include "terrain/spike/height_grid_analysis.hpp"

namespace qv::py::terrain_spike {

namespace pyb = pybind11;

namespace {

using qv::terrain::spike::SpikeRenderer;

float spacing_argument(const pyb::object& value, const char* name) {
    return value.is_none() ? 1.0f : float_argument(value, name);
}

// A one-dimensional C-contiguous float32 grid of exactly width * height
// values (the product as the 32-bit count the caller meant).
std::span<const float> grid_argument(const pyb::array_t<float, 0>& heights, std::uint32_t width,
                                     std::uint32_t height) {
    if ((heights.flags() & pyb::array::c_style) == 0) {
        raise_runtime_text("Heights array must be C-contiguous. Use np.ascontiguousarray().");
    }
    const std::uint32_t expected = width * height;
    const auto count = static_cast<std::uint64_t>(heights.size());
    if (count != expected) {
        raise_runtime_text("Heights array length " + std::to_string(count) + " does not match dimensions " +
                              std::to_string(width) + "x" + std::to_string(height) + "=" + std::to_string(expected));
    }
    return {heights.data(), static_cast<std::size_t>(heights.size())};
}

pyb::array_t<float> float_array(const std::vector<float>& values) {
    pyb::array_t<float> out(static_cast<pyb::ssize_t>(values.size()));
    std::copy(values.begin(), values.end(), out.mutable_data());
    return out;
}

pyb::dict contour_extract(const SpikeRenderer&, const pyb::object& heights_arg, const pyb::object& width_arg,
                          const pyb::object& height_arg, const pyb::object& dx_arg, const pyb::object& dy_arg,
                          const pyb::object& levels_arg) {
    const auto heights = typed_array_argument<float>(heights_arg, "heights", 1);
    const std::uint32_t width = u32_argument(width_arg, "width");
    const std::uint32_t height = u32_argument(height_arg, "height");
    const float dx = spacing_argument(dx_arg, "dx");
    const float dy = spacing_argument(dy_arg, "dy");
    const std::vector<float> levels = float_list_argument(levels_arg, "levels");
    const std::span<const float> grid = grid_argument(heights, width, height);
    if (levels.empty()) raise_runtime_text("At least one contour level must be specified");

    auto lines = qv::terrain::spike::contour_segments(grid, width, height, dx, dy, levels);
    if (!lines) raise_as(PyExc_RuntimeError, lines.error(), ErrorText::Bare);
    pyb::list polylines;
    std::size_t total_points = 0;
    for (const qv::terrain::spike::ContourPolyline& line : *lines) {
        pyb::array_t<float> points({static_cast<pyb::ssize_t>(line.points.size()), pyb::ssize_t{2}});
        auto view = points.mutable_unchecked<2>();
        for (std::size_t k = 0; k < line.points.size(); ++k) {
            view(k, 0) = line.points[k][0];
            view(k, 1) = line.points[k][1];
        }
        total_points += line.points.size();
        pyb::dict entry;
        entry["level"] = line.level;
        entry["points"] = points;
        polylines.append(entry);
    }
    pyb::dict result;
    result["polyline_count"] = lines->size();
    result["total_points"] = total_points;
    result["polylines"] = polylines;
    return result;
}

pyb::tuple slope_aspect_compute(const SpikeRenderer&, const pyb::object& heights_arg, const pyb::object& width_arg,
                                const pyb::object& height_arg, const pyb::object& dx_arg, const pyb::object& dy_arg) {
    const auto heights = typed_array_argument<float>(heights_arg, "heights", 1);
    const std::uint32_t width = u32_argument(width_arg, "width");
    const std::uint32_t height = u32_argument(height_arg, "height");
    const float dx = spacing_argument(dx_arg, "dx");
    const float dy = spacing_argument(dy_arg, "dy");
    const std::span<const float> grid = grid_argument(heights, width, height);
    auto computed = qv::terrain::spike::compute_slope_aspect(grid, width, height, dx, dy);
    if (!computed) raise_as(PyExc_RuntimeError, computed.error(), ErrorText::Bare);
    return pyb::make_tuple(float_array(computed->slope), float_array(computed->aspect));
}

}  // namespace

void add_terrain_spike_analysis_methods(TerrainSpikeClass& cls) {
    cls.def("contour_extract", borrowed(&contour_extract), pyb::arg("heights"), pyb::arg("width"), pyb::arg("height"),
            pyb::pos_only(), pyb::arg("dx") = pyb::none(), pyb::arg("dy") = pyb::none(), pyb::kw_only(),
            pyb::arg("levels"), "contour_extract($self, heights, width, height, /, dx=1.0, dy=1.0, *, levels)\n--\n\n");
    cls.def("slope_aspect_compute", borrowed(&slope_aspect_compute), pyb::arg("heights"), pyb::arg("width"),
            pyb::arg("height"), pyb::arg("dx") = pyb::none(), pyb::arg("dy") = pyb::none(),
            "slope_aspect_compute($self, heights, width, height, dx=1.0, dy=1.0)\n--\n\n");
}

}  // namespace qv::py::terrain_spike
