// The light an edge audit says reached its receiver, rebuilt on the host in
// the f32 model of the kernel's arithmetic: the bilinear albedo taps, the
// sun spectrum through the sky's transmittance, the environment radiance of
// the boundary IBL direction, and from them the sun and IBL radiance. Every
// audit lane must lie in its certified interval. Also the double-precision
// reference loss the audit's losses are compared with.
#pragma once

#include <array>
#include <cstdint>

#include "trace/geometry_cert/audit_context.hpp"
#include "trace/geometry_cert/edge_projection.hpp"
#include "trace/geometry_cert/wgsl_models.hpp"

namespace qv::trace::geometry_cert {

struct AtmosphereTerms {
    Iv haze{};
    Iv3 transmittance{};
};

struct SourceRadiances {
    Iv3 sun{};
    Iv3 ibl{};
};

// The fraction coordinate - i when floor(coordinate) is certainly i; on the
// last of n texels only the exact coordinate i is accepted.
CertResult<Iv> stable_floor_fraction(std::uint64_t i, std::uint64_t n, Iv coordinate);
// The texel of n that every coordinate of [lo, hi] ⊆ [0, 1] selects.
CertResult<std::uint32_t> stable_environment_texel(std::uint32_t n, Iv coordinate);
// The environment's haze gain and the sun's per-channel transmittance for a
// turbidity excess and a sun height omega.y.
CertResult<AtmosphereTerms> atmosphere_terms(float turbidity_excess, Iv sun_height);
// The effective environment radiance of the audit's IBL direction.
CertResult<Iv3> validate_environment_source(const AuditContext& context, const GpuAuditRecord& audit,
                                            Iv sun_height);
CertResult<SourceRadiances> validate_source_radiances(const AuditContext& context, const ProjectedEvent& event,
                                                      const GpuAuditRecord& audit, const Iv3& omega,
                                                      bool ibl_blocked);

// The loss kernel's per-pixel loss in double precision, without a rounding
// model; UnresolvedRoot when it is not finite.
CertResult<double> pixel_loss_f64(const std::array<float, 3>& linear, const std::array<float, 3>& target,
                                  double exposure, double structure_weight);

// The f32 values an uploaded event word holds.
std::array<float, 3> event_receiver(const ProjectedEvent& event) noexcept;
std::array<float, 3> event_normal(const ProjectedEvent& event) noexcept;
std::array<float, 3> event_gradient_weight(const ProjectedEvent& event) noexcept;

}  // namespace qv::trace::geometry_cert
