// What the sky pass keeps for the scene's life: its two compute kernels
// (the analytic sky and the VODUZA sky) with their layouts, the kernel that
// fills a frame's aerial-perspective table with its layout and the
// terrain's sampler of that table, its fallback textures and the uploaded
// atmosphere table sets.
#pragma once

#include <array>
#include <cstddef>
#include <mutex>

#include "gpu/webgpu/handles.hpp"
#include "terrain/renderer/base/scene_types.hpp"
#include "terrain/renderer/state/atmosphere_luts.hpp"

namespace qv::terrain::renderer {

// The analytic sky models (Preetham, Hosek-Wilkie, the approximation): the
// analytic kernel is compiled once for each a frame draws.
inline constexpr std::size_t kAnalyticSkyModels = 3;

struct SkyResources {
    gpu::BindGroupLayout layout0, layout1, voduza_layout2, aerial_layout;
    // Each kernel is compiled by the first frame that dispatches it
    // (sky_resources.hpp); the lock guards them all. The analytic kernels
    // are indexed by the model's code.
    std::array<gpu::ComputePipeline, kAnalyticSkyModels> analytic_pipelines;
    gpu::ComputePipeline voduza_pipeline, aerial_pipeline;
    std::mutex pipelines_mutex;
    gpu::Sampler aerial_sampler;
    ViewedTexture fallback, voduza_scattering_fallback;
    VoduzaLutCache luts;
};

}  // namespace qv::terrain::renderer
