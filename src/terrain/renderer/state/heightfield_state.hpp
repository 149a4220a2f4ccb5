// What the height AO and sun-visibility passes keep for the scene's life:
// their kernels, samplers and one-texel fallbacks, their outputs and the
// views the terrain's main group samples.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "gpu/webgpu/handles.hpp"
#include "terrain/renderer/base/scene_types.hpp"
#include "terrain/renderer/state/heightfield_target.hpp"

namespace qv::terrain::renderer {

// One compute kernel over the height field (height AO, sun visibility).
// Its pipeline is compiled by the first pass that runs it (the passes are
// off unless a frame turns them on), from the labels and text kept here.
struct HeightfieldKernel {
    gpu::BindGroupLayout layout;
    gpu::ComputePipeline pipeline;
    SharedBuffer uniforms;
    std::string prefix, module_label, source;
};

struct HeightfieldResources {
    HeightfieldKernel height_ao, sun_visibility;
    gpu::Sampler ao_debug_sampler, height_ao_sampler, sun_vis_sampler;
    ViewedTexture height_ao_fallback, sun_vis_fallback, ao_debug_fallback;
    // The outputs, kept between frames.
    HeightfieldPassTarget height_ao_target{"height_ao"}, sun_vis_target{"sun_vis"};
    // The views the main group binds, published by the passes that ran.
    std::mutex views_mutex;
    std::optional<gpu::TextureView> height_ao_view, sun_vis_view;
    std::optional<gpu::TextureView> ao_debug_view_a, ao_debug_view_b;
    // Guards the kernels' pipelines.
    std::mutex kernels_mutex;
};

}  // namespace qv::terrain::renderer
