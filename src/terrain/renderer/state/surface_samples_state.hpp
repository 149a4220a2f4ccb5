// The mesh grid's surface samples as the scene keeps them between frames:
// the four RGBA32Float targets its deferred shading writes and reads, their
// bind group and its layout. Absent until the first frame shaded that way;
// remade when the frame size changes.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "gpu/webgpu/handles.hpp"
#include "terrain/renderer/base/scene_types.hpp"

namespace qv::terrain::renderer {

struct SurfaceSampleTargets {
    std::array<ViewedTexture, 4> targets;
    gpu::BindGroup group;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct SurfaceSamplesSlot {
    // While false every frame shades forward: the picture both ways can
    // then be compared.
    std::atomic<bool> enabled{true};
    // The most the kept samples may take (64 bytes a pixel: 1920 x 1080 is
    // 133 MB). A larger frame shades forward rather than hold that much
    // memory for a saving of time.
    std::atomic<std::uint64_t> budget_bytes{std::uint64_t{256} << 20};
    std::mutex mutex;
    std::optional<gpu::BindGroupLayout> layout;
    std::optional<SurfaceSampleTargets> samples;
};

}  // namespace qv::terrain::renderer
