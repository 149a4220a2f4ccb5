// The per-pixel ReSTIR and G-buffer storage the wavefront tracer and the
// hybrid tracer bind, and the placeholder light data a scheduler starts
// with. Each is created with its first contents through the tracked
// creator; a size beyond the device's largest buffer is a Budget error,
// refused before its contents are built.
#pragma once

#include <cstdint>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::trace::restir::buffers {

// "restir-reservoir-buffer": max(pixels, 1) empty reservoirs.
Result<gpu::resources::TrackedBuffer> create_reservoir_buffer(const gpu::Device& device, std::uint64_t pixels);
// "restir-gbuffer-nrm-rough": (0, 0, 1, 1) per pixel, normal +z and roughness 1.
Result<gpu::resources::TrackedBuffer> create_restir_gbuffer(const gpu::Device& device, std::uint64_t pixels);
// "restir-gbuffer-pos": (0, 0, 0, 1) per pixel.
Result<gpu::resources::TrackedBuffer> create_restir_gbuffer_pos(const gpu::Device& device, std::uint64_t pixels);
// "restir-debug-aov-buffer": a zero vec4 per pixel.
Result<gpu::resources::TrackedBuffer> create_debug_aov_buffer(const gpu::Device& device, std::uint64_t pixels);
// "restir-diag-flags-buffer": a zero u32 per pixel.
Result<gpu::resources::TrackedBuffer> create_diag_flags_buffer(const gpu::Device& device, std::uint64_t pixels);
// "restir-light-probs-buffer" and "restir-alias-entries-buffer": 64 zero
// bytes each (sixteen probabilities, eight alias entries).
Result<gpu::resources::TrackedBuffer> empty_light_probs_buffer(const gpu::Device& device);
Result<gpu::resources::TrackedBuffer> empty_alias_entries_buffer(const gpu::Device& device);
// "restir-light-samples-buffer": 64 zero bytes, one sample of unknown type.
Result<gpu::resources::TrackedBuffer> empty_light_samples_buffer(const gpu::Device& device);

}  // namespace qv::trace::restir::buffers
