// Reading a small map-read buffer back once the device has finished the
// work that fills it: the visibility statistics after a frame, and the
// picked identities. Each reader names its own two failures.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::terrain::renderer {

struct ReadbackMessages {
    std::string_view dropped;     // the mapping was never answered, or cancelled
    std::string_view map_failed;  // prefix of the device's refusal text
};

// Maps [0, size) of `buffer` for reading after the device's queue is idle,
// copies it out and unmaps. Both failures are Render errors.
Result<std::vector<std::uint8_t>> read_idle_buffer(const gpu::Device& device, const gpu::Buffer& buffer,
                                                   std::uint64_t size, const ReadbackMessages& messages);

}  // namespace qv::terrain::renderer
