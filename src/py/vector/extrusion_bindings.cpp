// Polygon rings extruded into prisms from Python: one (N, 2+) float32 array
// on the CPU, or a list of them in one GPU dispatch. Both give four flat
// arrays (positions, uint32 indices, normals, uvs); a ring the CPU path
// refuses gives four empty ones, one the GPU path refuses a RuntimeError.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/context/gpu_context.hpp"
#include "mesh/extrusion/prism_extrusion.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "render/vector_extrusion/gpu_extrusion.hpp"

namespace qv::py::vector {

namespace {

// The first two columns of each row, read through the array's strides; an
// array with rows but fewer than two columns raises ValueError.
std::vector<std::array<float, 2>> extrusion_ring_rows(const pyb::array_t<float, 0>& array,
                                                      const std::string& message_suffix) {
    // unchecked<2> verifies once that the array has two dimensions and then reads elements without
    // bounds checks, so the column test below has to come before the loop reads column 1.
    const auto view = array.unchecked<2>();
    // An array without rows passes whatever its column count, so shape (0, 0) gives an empty ring
    // and not an error. The suffix lets the caller of a whole list say which polygon was at fault.
    if (view.shape(0) > 0 && view.shape(1) < 2)
        throw pyb::value_error("polygon array must have at least 2 columns, got " + std::to_string(view.shape(1)) +
                               message_suffix);
    std::vector<std::array<float, 2>> points(static_cast<std::size_t>(view.shape(0)));
    // Further columns are ignored: a row (1, 2, 9) becomes the point (1, 2).
    for (pyb::ssize_t row = 0; row < view.shape(0); ++row) points[row] = {view(row, 0), view(row, 1)};
    return points;
}

// Copies into a new NumPy array, so the result does not depend on the mesh it came from. The copy
// is skipped for a count of 0, when values may be a null pointer.
template <class T>
pyb::array_t<T> extrusion_flat_array(const T* values, std::size_t count) {
    pyb::array_t<T> array(static_cast<pyb::ssize_t>(count));
    if (count > 0) std::memcpy(array.mutable_data(), values, count * sizeof(T));
    return array;
}

// The counts are numbers of scalars, not of vertices. Normals have no count of their own and are
// read with position_count, so there must be one normal for each position. For 8 vertices that
// means 24 position floats, 24 normal floats and 16 uv floats.
pyb::tuple extrusion_arrays(const float* positions, std::size_t position_count, const std::uint32_t* indices,
                            std::size_t index_count, const float* normals, const float* uvs, std::size_t uv_count) {
    return pyb::make_tuple(extrusion_flat_array(positions, position_count), extrusion_flat_array(indices, index_count),
                           extrusion_flat_array(normals, position_count), extrusion_flat_array(uvs, uv_count));
}

// Runs wholly on the CPU and needs no GPU context. The height is read as a double and narrowed to
// float before the extrusion.
pyb::tuple py_extrude_polygon(const pyb::object& polygon, const pyb::object& height_value) {
    const auto array = typed_array_argument<float>(polygon, "polygon", 2);
    const auto height = static_cast<float>(double_argument(height_value, "height"));
    const std::vector<std::array<float, 2>> ring = extrusion_ring_rows(array, "");
    const qv::mesh::extrusion::PrismArrays prism = qv::mesh::extrusion::extrude_polygon(ring, height);
    // Arrays of floats are laid out as the floats themselves.
    return extrusion_arrays(reinterpret_cast<const float*>(prism.positions.data()), 3 * prism.positions.size(),
                            prism.indices.data(), prism.indices.size(),
                            reinterpret_cast<const float*>(prism.normals.data()),
                            reinterpret_cast<const float*>(prism.uvs.data()), 2 * prism.uvs.size());
}

// Marked noreturn, so the code after each failed check can rely on the value being there.
[[noreturn]] void raise_extrusion_failure(const std::string& text) { raise_exception(PyExc_RuntimeError, text); }

// All rings go into one dispatch with one shared height, and the result is a single set of four
// arrays for the whole list, not one set per polygon.
pyb::tuple py_extrude_polygon_gpu(const pyb::object& polygons_value, const pyb::object& height_value) {
    // Holds a reference to each converted array, which keeps its data alive until the rows are
    // copied into rings below.
    std::vector<pyb::array_t<float, 0>> arrays;
    for (const pyb::object& item : sequence_argument(polygons_value, "polygons"))
        arrays.push_back(typed_array_argument<float>(item, "polygons", 2));
    const auto height = static_cast<float>(double_argument(height_value, "height"));
    // Tested after the items and the height have been converted, so a wrong height is reported
    // even for an empty list, but before a GPU context is requested.
    if (arrays.empty()) throw pyb::value_error("polygons must not be empty");

    const gpu::context::GpuContext* ctx = unwrap(gpu::context::try_ctx());
    std::vector<std::vector<std::array<float, 2>>> rings;
    rings.reserve(arrays.size());
    // The index is kept for the error text: a third polygon with one column fails with "polygon
    // array must have at least 2 columns, got 1, polygon 2".
    for (std::size_t i = 0; i < arrays.size(); ++i)
        rings.push_back(extrusion_ring_rows(arrays[i], ", polygon " + std::to_string(i)));
    // Built only when rings is complete. rings is not changed afterwards and outlives views, so
    // whatever a Ring takes from its vector stays valid through the dispatch.
    const std::vector<render::vector_extrusion::Ring> views(rings.begin(), rings.end());

    // Creating the pipeline, dispatching and reading back can each fail on their own. Each result
    // is tested before the next stage uses it, and its error text is raised as a RuntimeError.
    auto extrusion = render::vector_extrusion::GpuExtrusion::create(ctx->device());
    if (!extrusion) raise_extrusion_failure(extrusion.error());
    auto readback = extrusion->extrude(ctx->device(), ctx->queue(), views, height);
    if (!readback) raise_extrusion_failure(readback.error());
    auto mesh = render::vector_extrusion::read_extrusion(ctx->device(), *readback);
    if (!mesh) raise_extrusion_failure(mesh.error());
    // Same layout as on the CPU path: three floats per position and normal, two per uv, so callers
    // can treat the results of both functions alike.
    return extrusion_arrays(reinterpret_cast<const float*>(mesh->positions.data()), 3 * mesh->positions.size(),
                            mesh->indices.data(), mesh->indices.size(),
                            reinterpret_cast<const float*>(mesh->normals.data()),
                            reinterpret_cast<const float*>(mesh->uvs.data()), 2 * mesh->uvs.size());
}

}  // namespace

void contribute_vector_extrusion(BindingCatalog& catalog) {
    using pyb::arg;
    // The empty text is the description slot, so these two functions are registered with a
    // signature but no further documentation.
    add_documented_function(catalog, "extrude_polygon_py", "polygon, height", "", &py_extrude_polygon, arg("polygon"),
                            arg("height"));
    add_documented_function(catalog, "extrude_polygon_gpu_py", "polygons, height", "", &py_extrude_polygon_gpu,
                            arg("polygons"), arg("height"));
}

}  // namespace qv::py::vector
