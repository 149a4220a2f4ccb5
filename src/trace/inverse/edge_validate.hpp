// The edge term's last host steps in an evaluation: every chunk's audits
// and GPU sums are read back and validated against the host's own model of
// the scene, the validated sums are gathered with a certified bound on the
// host's f32 accumulation, and only then join the smooth sun gradient,
// scaled by the replicate count. A refusal fails the whole evaluation; no
// partial edge contribution is ever added.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "trace/geometry_cert/audit_context.hpp"
#include "trace/geometry_cert/edge_combination.hpp"
#include "trace/hybrid/frame_records.hpp"
#include "trace/hybrid/terrain_pt_scene.hpp"
#include "trace/inverse/edge_chunk_gpu.hpp"

namespace qv::trace::inverse {

// What the evaluation wrote for this evaluation and what it knows of the
// scene, from which every chunk's audit context is filled.
struct EdgeValidationInput {
    std::span<const float> heights{};
    std::span<const float> albedo{};
    std::span<const float> environment{};
    std::uint32_t dem_w = 0, dem_h = 0;
    std::uint32_t environment_w = 0, environment_h = 0;
    trace::hybrid::TerrainPtUniforms terrain{};
    trace::hybrid::LightingUniforms lighting{};
    std::span<const std::uint32_t> seeds{};
};

// Shown each chunk's context, events and read-back bytes before they are
// validated, for tests that check the validation on what a GPU wrote.
using EdgeChunkObserver =
    std::function<void(const geometry_cert::AuditContext&, std::span<const geometry_cert::ProjectedEvent>,
                       std::span<const std::uint8_t> audit_bytes, std::span<const std::uint8_t> sum_bytes)>;

// The audit context of one chunk of `work`.
geometry_cert::AuditContext edge_audit_context(const EdgeValidationInput& input, const EdgeWork& work,
                                               const EdgeChunk& chunk);

// One chunk's read-back audit bytes and sum bytes validated against its
// events and added to the aggregate, with the evaluation's messages.
Result<void> accumulate_edge_chunk(geometry_cert::EdgeAggregate& aggregate,
                                   const geometry_cert::AuditContext& context,
                                   std::span<const geometry_cert::ProjectedEvent> events,
                                   std::span<const std::uint8_t> audit_bytes, std::span<const std::uint8_t> sum_bytes);

// Every chunk of `work` in order, each chunk's readbacks released before
// the next is read.
Result<geometry_cert::EdgeAggregate> validate_edge_work(const gpu::Device& device, const gpu::Queue& queue,
                                                        const EdgeWork& work, const EdgeValidationInput& input,
                                                        const EdgeChunkObserver* observer = nullptr);

// The smooth sun-direction gradient sums (before the division by R) plus
// the validated edge total, divided by R.
Result<std::array<float, 3>> combine_edge_sun_gradient(const std::array<float, 3>& smooth,
                                                       const geometry_cert::EdgeAggregate& aggregate,
                                                       std::uint64_t replicates);

}  // namespace qv::trace::inverse
