// What a converged terrain reference render really fed its kernel and got
// back, held against bounds as named checks: every packed uniform value to
// the exact value its request implies, and every result buffer to its safe
// range (the runtime-safety observation, on every render); and, for the one
// canonical scene the terrain kernel's proof contract covers, the same
// values to that contract's input ranges while the thread captures
// runtime-contract observations. A failed check fails the render.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/core/error.hpp"
#include "foundation/core/runtime_contracts.hpp"
#include "trace/hybrid/earth_curvature.hpp"
#include "trace/hybrid/frame_records.hpp"
#include "trace/hybrid/terrain_pt_scene.hpp"
#include "trace/hybrid/terrain_reference_desc.hpp"

namespace qv::trace::hybrid {

struct TerrainContractInputs {
    const TerrainReferenceDesc& desc;
    const FrameUniforms& uniforms;  // the base block of the last frame
    const LightingUniforms& lighting;
    const HybridUniforms& hybrid;
    const TerrainPtUniforms& terrain;
    const EarthCurvatureUniforms& curvature;
    std::uint32_t frames = 0;
    // 80-byte reservoir records, one per pixel, in the kernel's layout (the
    // sample parameters at byte 48, after the light type's padding).
    std::span<const std::uint8_t> reservoirs;
    std::span<const float> accumulation;       // four per pixel, the fourth the sample count
    std::span<const float> moments;            // Welford mean and M2 per pixel
    std::span<const std::uint8_t> output;      // Rgba16Float texels, tight rows
};

// The request is exactly the scene the kernel's proof contract was made for.
bool is_canonical_contract_scene(const TerrainReferenceDesc& desc) noexcept;

// The largest per-pixel M2 / (frames (frames - 1)), in double precision,
// rounded to f32 and at least 0; NaN for fewer than 2 frames or a moment
// that is not finite and >= 0; 0 without pixels.
float estimator_variance(std::span<const float> moments, std::uint32_t frames) noexcept;

// The terrain block a request implies (heights reduced as the checks do).
TerrainBlockInputs expected_terrain_block_inputs(const TerrainReferenceDesc& desc) noexcept;

// One observation; failures are recorded in its checks, never returned.
RuntimeContractObservation observe_runtime_contract(const TerrainContractInputs& inputs, bool contract);

// The runtime-safety observation, then the contract observation when the
// thread captures and the scene is canonical; each goes to the capture
// service, and the first with failed checks ends the call with their
// messages joined by "; " (Render).
Result<void> record_runtime_contract(const TerrainContractInputs& inputs);

}  // namespace qv::trace::hybrid
