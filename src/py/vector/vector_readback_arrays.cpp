/*
 * Bridges the engine's vector targets and texture readbacks to Python, turning each failed result
 * into an exception. Device and target creation go through the module's general error mapping,
 * while the pixel readbacks send their errors through one shared function that treats mapping
 * failures apart. The two texture readers allocate the NumPy array first and let the engine write
 * into its memory, so no second copy of the image is made.
 */
#include "py/vector/vector_readback_arrays.hpp"

#include <span>
#include <vector>

#include "py/exceptions.hpp"

namespace qv::py::vector {

void raise_vector_readback_error(const Error& error) {
    // The mapping's own failures carry the text callers match exactly.
    if (error.kind() == ErrorKind::Readback) raise_as(PyExc_RuntimeError, error, ErrorText::Bare);
    // Any other kind of error takes the module's usual mapping. Neither branch returns, which the
    // callers rely on when they read a value after their check.
    raise(error);
}

render::vector::DeviceQueue vector_device_queue_or_raise() { return unwrap(render::vector::gpu_device_queue()); }

render::vector::VectorTarget rgba_target_or_raise(const gpu::Device& device, std::string_view label,
                                                 std::uint32_t width, std::uint32_t height) {
    return unwrap(render::vector::create_rgba_target(device, label, width, height));
}

render::vector::VectorTarget pick_target_or_raise(const gpu::Device& device, std::string_view label,
                                                 std::uint32_t width, std::uint32_t height) {
    return unwrap(render::vector::create_pick_target(device, label, width, height));
}

std::uint32_t read_single_u32_pixel_or_raise(const gpu::Device& device, const gpu::Queue& queue,
                                             const gpu::Texture& texture, std::uint32_t x, std::uint32_t y) {
    auto value = render::vector::read_single_u32_pixel(device, queue, texture, x, y);
    if (!value) raise_vector_readback_error(value.error());
    return *value;
}

pyb::array_t<std::uint32_t> read_u32_texture_to_py(const gpu::Device& device, const gpu::Queue& queue,
                                                   const gpu::Texture& texture, std::uint32_t width,
                                                   std::uint32_t height, const render::vector::ReadbackLabels& labels) {
    // The shape is rows first, so a 3 wide and 2 high texture gives shape (2, 3) and a span of 6
    // elements.
    pyb::array_t<std::uint32_t> array(std::vector<pyb::ssize_t>{height, width});
    auto read = render::vector::read_u32_texture_into(
        device, queue, texture, width, height, labels,
        std::span<std::uint32_t>(array.mutable_data(), static_cast<std::size_t>(array.size())));
    // On failure the half-written array is released by its handle and never reaches the caller.
    if (!read) raise_vector_readback_error(read.error());
    return array;
}

pyb::array_t<std::uint8_t> read_rgba_texture_to_py(const gpu::Device& device, const gpu::Queue& queue,
                                                   const gpu::Texture& texture, std::uint32_t width,
                                                   std::uint32_t height, const render::vector::ReadbackLabels& labels) {
    // Four bytes to a pixel: a 3 by 2 image gives shape (2, 3, 4) and a span of 24 bytes.
    pyb::array_t<std::uint8_t> array(std::vector<pyb::ssize_t>{height, width, 4});
    auto read = render::vector::read_rgba_texture_into(
        device, queue, texture, width, height, labels,
        std::span<std::uint8_t>(array.mutable_data(), static_cast<std::size_t>(array.size())));
    if (!read) raise_vector_readback_error(read.error());
    return array;
}

}  // namespace qv::py::vector
