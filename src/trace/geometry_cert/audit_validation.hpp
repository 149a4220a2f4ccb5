// Proof that the records the certified edge kernel wrote for one chunk of
// events are exactly what the host's model of the scene admits: provenance,
// receiver projection, the camera ray's first terrain hit, the boundary IBL
// ray and its visibility, the source radiances, the losses, the jump, every
// per-event gradient, and finally the GPU's order-dependent f32 sums. Any
// value the model cannot bracket rejects the whole chunk.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "trace/geometry_cert/audit_context.hpp"
#include "trace/geometry_cert/edge_projection.hpp"

namespace qv::trace::geometry_cert {

struct ValidatedEdgeSums {
    std::array<Iv, 3> sums{};
    std::uint64_t events = 0;
    std::uint64_t camera_first_hits = 0;
    std::uint64_t ibl_visible = 0;
    std::uint64_t ibl_occluded = 0;
    double max_projection_discrepancy = 0.0;
    double max_weight_radius = 0.0;
    double max_ibl_direction_width = 0.0;
    double max_radiance_width = 0.0;
    double max_linear_width = 0.0;
    double max_lit_loss_difference = 0.0;
    double max_shadow_loss_difference = 0.0;
    double max_gradient_difference = 0.0;
    double max_jump_difference = 0.0;
    std::array<double, 3> audit_sums{};
    std::array<double, 3> replay_discrepancy{};
    std::array<double, 3> tolerance{};
    std::array<float, 3> host_replay_sums{};
    std::array<float, 3> gpu_sums{};
};

// The f64 equals the f32 lane exactly both ways: -0.0 and +0.0 differ and
// NaN never matches.
bool audit_matches_provenance(double expected, float lane) noexcept;

// The audit's camera hit is the ray's first terrain hit, in the event's
// receiver cell: Camera when it disagrees with the camera model, FirstHit
// when the crossing or the clear path before it cannot be proven.
CertResult<void> validate_camera_first_hit(const AuditContext& context, const ProjectedEvent& event,
                                           const GpuAuditRecord& audit);

CertResult<ValidatedEdgeSums> validate_gpu_audits(const AuditContext& context,
                                                  std::span<const ProjectedEvent> events,
                                                  std::span<const GpuAuditRecord> audits,
                                                  const std::array<float, 3>& gpu_sums);

}  // namespace qv::trace::geometry_cert
