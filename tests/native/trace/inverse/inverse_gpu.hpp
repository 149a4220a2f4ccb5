// What the inverse tests share: the process device and one compiled
// pipeline set (the module is large; it is compiled once per binary).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "gpu/context/gpu_context.hpp"
#include "trace/inverse/grads.hpp"
#include "trace/inverse/params.hpp"
#include "trace/inverse/pipeline.hpp"
#include "trace/inverse/scene_gpu.hpp"

namespace qv::trace::inverse::testing {

inline const gpu::Device& inverse_device() { return (*gpu::context::try_ctx())->device(); }
inline const gpu::Queue& inverse_queue() { return (*gpu::context::try_ctx())->queue(); }

// The standard pipelines, or nullptr (with a test failure) when they cannot be made.
inline const InversePipelines* shared_pipelines() {
    static std::optional<InversePipelines> made = [] {
        std::optional<InversePipelines> result;
        auto context = gpu::context::try_ctx();
        if (!context.ok()) return result;
        auto pipelines = InversePipelines::create((*context)->device());
        if (pipelines.ok()) result.emplace(std::move(*pipelines));
        else ADD_FAILURE() << pipelines.error().full_text();
        return result;
    }();
    return made ? &*made : nullptr;
}

// Looking straight down from 10 over a flat 8 x 8 unit DEM with a 30 degree
// view: every pixel of the 8 x 8 image sees the terrain (the view is 5.4
// units wide, the DEM 7). Sun overhead, clear air, no environment light.
inline InverseSolveDesc overhead_desc() {
    InverseSolveDesc d;
    d.width = d.height = 8;
    d.target_rgba.assign(4 * 64, 0);
    d.dem_w = d.dem_h = 8;
    d.heights.assign(64, 0.0f);
    d.albedo.assign(3 * 64, 0.5f);
    d.camera.origin = {0.0f, 10.0f, 0.0f};
    d.camera.look_at = {0.0f, 0.0f, 0.0f};
    d.camera.up = {0.0f, 0.0f, -1.0f};
    d.camera.fov_y = 30.0f;
    d.sun_dir = {0.0f, 1.0f, 0.0f};
    d.sun_intensity = 1.0f;
    d.turbidity = 1.0f;
    d.env_intensity = 0.0f;
    d.frames = 2;
    d.spp = 1;
    d.tile_size = 8;
    return d;
}

// A plateau of height 2 over columns 0..2 of an 8-column field of `rows`
// unit rows, seen by one pixel looking straight down from
// (2.398, 10, camera_z) with a footprint of +-0.5, under a western sun 26.6
// degrees up: its shadow boundary near x = 2.5 lies inside the footprint.
// One-pixel replay tiles.
inline InverseSolveDesc overhead_plateau(std::uint32_t rows, float camera_z) {
    InverseSolveDesc d = overhead_desc();
    d.width = d.height = 1;
    d.target_rgba.assign(4, 0);
    d.dem_w = 8;
    d.dem_h = rows;
    d.heights.clear();
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t c = 0; c < 8; ++c) d.heights.push_back(c <= 2 ? 2.0f : 0.0f);
    d.albedo.assign(3 * 8 * rows, 0.5f);
    d.camera.origin = {2.398f, 10.0f, camera_z};
    d.camera.look_at = {2.398f, 0.0f, camera_z};
    d.camera.fov_y = static_cast<float>(2.0 * std::atan(0.05) * 180.0 / 3.14159265358979323846);
    d.sun_dir = {-1.0f, 0.5f, 0.0f};
    d.tile_size = 1;
    return d;
}

// The state buffers and the scene of a descriptor, made on the process device.
struct InverseRig {
    InverseBuffers buffers;
    InverseSceneGpu scene;
};
inline std::optional<InverseRig> make_rig(const InverseSolveDesc& d) {
    const InversePipelines* pipelines = shared_pipelines();
    if (pipelines == nullptr) return std::nullopt;
    std::vector<std::uint8_t> target = d.target_rgba;
    target.resize(4ull * d.width * d.height, 0);
    auto buffers = InverseBuffers::create(inverse_device(), inverse_queue(), d.width, d.height, d.dem_w, d.dem_h,
                                          inverse_history_slots(d.tile_size, d.frames), target);
    if (!buffers.ok()) {
        ADD_FAILURE() << buffers.error().full_text();
        return std::nullopt;
    }
    auto scene = InverseSceneGpu::create(inverse_device(), inverse_queue(), d, *pipelines, *buffers);
    if (!scene.ok()) {
        ADD_FAILURE() << scene.error().full_text();
        return std::nullopt;
    }
    return InverseRig{std::move(*buffers), std::move(*scene)};
}

}  // namespace qv::trace::inverse::testing
