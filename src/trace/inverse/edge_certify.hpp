// The host half of the edge term after the provenance preflight: the probe
// audit becomes the expected provenance, the drawn slice of the f32 height
// field is certified for exactly the camera and sun the kernel reported, and
// every certified event is projected into its record. Each refusal ends the
// evaluation with its fixed message.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "foundation/core/error.hpp"
#include "trace/geometry_cert/edge_projection.hpp"
#include "trace/geometry_cert/gpu_audit.hpp"
#include "trace/inverse/edge_draw.hpp"

namespace qv::trace::inverse {

// What the certification needs of the solve.
struct EdgeSceneInput {
    std::span<const float> heights{};  // dem_w per row, dem_h rows
    std::uint32_t dem_w = 0, dem_h = 0;
    float exaggeration = 1.0f;
    std::array<float, 2> spacing{1.0f, 1.0f};
    std::uint32_t width = 0, height = 0;
    std::uint64_t replicates = 0, frames = 1, spp = 1;
};

struct EdgeCertification {
    geometry_cert::TrackedVec<geometry_cert::ProjectedEvent> projected{"inverse-cert-projected-events"};
};

// "inverse edge selected replica is unavailable" unless the drawn replicate
// is one of the seed list's.
Result<void> check_edge_replicate(const EdgeDraw& draw, std::uint64_t replicates);

// The preflight's read-back audit bytes as the expected provenance: exactly
// one record whose provenance block is valid.
Result<geometry_cert::EdgeProvenance> edge_provenance_from_probe(std::span<const std::uint8_t> audit_bytes);

// The certified, projected events of the drawn slice (possibly none).
Result<EdgeCertification> certify_edge_draw(const EdgeDraw& draw, const geometry_cert::EdgeProvenance& provenance,
                                            const EdgeSceneInput& scene);

}  // namespace qv::trace::inverse
