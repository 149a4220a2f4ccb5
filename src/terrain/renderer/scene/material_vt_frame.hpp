// The terrain frame's steps of the material virtual texture: the check
// before a render that every requested family has a source; the
// preparation before the terrain is drawn, which pages in what the frame
// needs and writes the blocks the terrain shader reads; the copy of the
// shaders' feedback after the draw; and its collection after submission,
// which feeds the next frame's requests.
#pragma once

#include <array>
#include <cstdint>

#include "foundation/core/error.hpp"
#include "foundation/core/result.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/material_vt/requests.hpp"
#include "terrain/params/terrain_params.hpp"


namespace qv::terrain::renderer {

class TerrainScene;

inline constexpr std::size_t kVtUniformFloats = 40;      // 160 bytes
inline constexpr std::size_t kVtFallbackFloats = 64;     // 16 colours, albedo first

// The shader's virtual-texture block: zero (off) without a runtime.
std::array<float, kVtUniformFloats> vt_uniform_block(const terrain::material_vt::TerrainMaterialVTRuntime* runtime);
// Albedo, normal and mask fallbacks, four of each (one per material).
std::array<float, kVtFallbackFloats> vt_fallback_block(const terrain::material_vt::TerrainMaterialVTRuntime* runtime);

Result<void> validate_material_vt_request(TerrainScene& scene, const terrain::params::TerrainParams& params,
                                          std::uint32_t material_count);

// True when the virtual texture is active this frame. Pages are uploaded
// and waited for here, before the frame's own passes run.
Result<bool> prepare_material_vt_frame(TerrainScene& scene, const terrain::params::TerrainParams& params,
                                       std::uint32_t material_layer_count, std::uint32_t width,
                                       std::uint32_t height, const terrain::material_vt::PrefetchSelector& select_prefetch);

// Records a copy of the feedback the frame's draw wrote, unless the last
// copy is still being read.
Result<void> stage_material_vt_feedback_readback(TerrainScene& scene, const gpu::CommandEncoder& encoder);

// After the frame's submission: reads the staged copy into the runtime's
// requests, unless a test holds the feedback back as not ready.
Result<void> finish_material_vt_frame(TerrainScene& scene);

// The staged copy read now (a reader that cannot wait for the next frame).
Result<void> drain_staged_material_vt_feedback(TerrainScene& scene);

}  // namespace qv::terrain::renderer
