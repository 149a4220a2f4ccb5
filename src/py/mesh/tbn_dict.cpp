/*
 * Copies vertex records, indices and tangent frames into fresh Python lists and dicts, so the
 * result keeps no reference to the native spans. Small fixed arrays go through one helper that
 * widens each float to a Python float. The three lists are built separately, each as long as its
 * own span, and no lengths are compared.
 */
#include "py/mesh/tbn_dict.hpp"

#include <array>
#include <cstddef>

namespace qv::py::mesh {

namespace {

template <std::size_t N>
pybind11::list tbn_float_list(const std::array<float, N>& values) {
    // The list is created at its final length with empty slots, so the loop has to fill every
    // index before the list reaches Python.
    pybind11::list list(N);
    for (std::size_t i = 0; i < N; ++i) list[i] = pybind11::float_(double{values[i]});
    return list;
}

}  // namespace

pybind11::dict tbn_result_to_py_dict(std::span<const qv::mesh::tangents::TbnVertex> vertices,
                                     std::span<const std::uint32_t> indices,
                                     std::span<const qv::mesh::tangents::TbnData> frames) {
    pybind11::list vertex_list(vertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        pybind11::dict v;
        v["position"] = tbn_float_list(vertices[i].position);
        v["normal"] = tbn_float_list(vertices[i].normal);
        v["uv"] = tbn_float_list(vertices[i].uv);
        vertex_list[i] = v;
    }
    pybind11::list index_list(indices.size());
    for (std::size_t i = 0; i < indices.size(); ++i) index_list[i] = pybind11::int_(indices[i]);
    // Sized by the frames, not the vertices: entry i belongs to vertex i only if the caller passes
    // them in that order.
    pybind11::list frame_list(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        pybind11::dict f;
        f["tangent"] = tbn_float_list(frames[i].tangent);
        f["bitangent"] = tbn_float_list(frames[i].bitangent);
        f["normal"] = tbn_float_list(frames[i].normal);
        f["handedness"] = pybind11::float_(double{frames[i].handedness});
        frame_list[i] = f;
    }
    pybind11::dict result;
    result["vertices"] = vertex_list;
    result["indices"] = index_list;
    result["tbn_data"] = frame_list;
    return result;
}

}  // namespace qv::py::mesh
