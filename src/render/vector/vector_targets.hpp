// The process device and the offscreen targets every vector render draws
// into: an RGBA8 colour target (linear, sampled and copied out) and an
// r32uint pick-id target (copied out, never sampled).
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::render::vector {

struct DeviceQueue {
    gpu::Device device;
    gpu::Queue queue;
};

// New references to the process GPU context's device and queue, creating
// the context on first use.
Result<DeviceQueue> gpu_device_queue();

// A target texture with its default view; the texture leaves the ledger
// when the pair goes.
struct VectorTarget {
    gpu::resources::TrackedTexture texture;
    gpu::TextureView view;
};

Result<VectorTarget> create_rgba_target(const gpu::Device& device, std::string_view label, std::uint32_t width,
                                        std::uint32_t height);
Result<VectorTarget> create_pick_target(const gpu::Device& device, std::string_view label, std::uint32_t width,
                                        std::uint32_t height);

}  // namespace qv::render::vector
