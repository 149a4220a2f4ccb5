// The picture a frame shows when nothing else could be drawn: the whole
// target in one dark violet, so neither the window nor a snapshot ever shows
// stale or undefined contents.
#pragma once

#include <string_view>

#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::viewer {

inline constexpr gpu::Color kFallbackColour{0.05, 0.0, 0.15, 1.0};

// The pipeline for targets of `format`. A device refusal is recorded (a
// "validation_error" degradation and an error record) and the pipeline is
// returned as created, so construction never stops here.
gpu::RenderPipeline create_fallback_pipeline(const gpu::Device& device, WGPUTextureFormat format);

// Clears the view to the fallback colour and draws the covering triangle.
void record_fallback_pass(const gpu::CommandEncoder& encoder, const gpu::RenderPipeline& pipeline,
                          const gpu::TextureView& view, std::string_view label);

}  // namespace qv::viewer
