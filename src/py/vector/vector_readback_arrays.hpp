// The vector targets and readbacks for the Python render functions: the
// process device, the colour and pick targets, and readbacks straight into
// new C-ordered NumPy arrays, row 0 at the top. Engine errors are raised
// with the module's mapping; a mapping that fails or never answers raises
// RuntimeError carrying its message alone (the caller's cancel message
// exactly when the answer never came).
#pragma once

#include <pybind11/numpy.h>

#include <cstdint>
#include <string_view>

#include "gpu/webgpu/handles.hpp"
#include "render/vector/vector_readback.hpp"
#include "render/vector/vector_targets.hpp"

namespace qv::py::vector {

namespace pyb = pybind11;

// Raises the error of a vector readback.
[[noreturn]] void raise_vector_readback_error(const Error& error);

render::vector::DeviceQueue vector_device_queue_or_raise();
render::vector::VectorTarget rgba_target_or_raise(const gpu::Device& device, std::string_view label,
                                                 std::uint32_t width, std::uint32_t height);
render::vector::VectorTarget pick_target_or_raise(const gpu::Device& device, std::string_view label,
                                                 std::uint32_t width, std::uint32_t height);

std::uint32_t read_single_u32_pixel_or_raise(const gpu::Device& device, const gpu::Queue& queue,
                                             const gpu::Texture& texture, std::uint32_t x, std::uint32_t y);

// (height, width) uint32 and (height, width, 4) uint8.
pyb::array_t<std::uint32_t> read_u32_texture_to_py(const gpu::Device& device, const gpu::Queue& queue,
                                                   const gpu::Texture& texture, std::uint32_t width,
                                                   std::uint32_t height, const render::vector::ReadbackLabels& labels);
pyb::array_t<std::uint8_t> read_rgba_texture_to_py(const gpu::Device& device, const gpu::Queue& queue,
                                                   const gpu::Texture& texture, std::uint32_t width,
                                                   std::uint32_t height, const render::vector::ReadbackLabels& labels);

}  // namespace qv::py::vector
