// Tangent frames of vertex records as plain Python values: a dict with
// "vertices" (one dict per vertex: "position", "normal", "uv"), "indices"
// (ints) and "tbn_data" (one dict per frame: "tangent", "bitangent",
// "normal", "handedness"), lists of floats throughout.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <span>

#include "mesh/tangents/tbn_frames.hpp"

namespace qv::py::mesh {

pybind11::dict tbn_result_to_py_dict(std::span<const qv::mesh::tangents::TbnVertex> vertices,
                                     std::span<const std::uint32_t> indices,
                                     std::span<const qv::mesh::tangents::TbnData> frames);

}  // namespace qv::py::mesh
