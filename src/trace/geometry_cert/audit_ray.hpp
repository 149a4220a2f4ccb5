// Visibility of the rays an edge audit reports, proven over the DEM without
// trusting the kernel's traversal: every cell whose footprint the ray
// crosses is scanned on the exact bilinear surface over the kernel's f32
// corner heights, and a ray is clear, blocked, or undecided (a refusal).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "trace/geometry_cert/audit_context.hpp"
#include "trace/geometry_cert/interval.hpp"

namespace qv::trace::geometry_cert {

enum class RayVerdict : std::uint8_t { Clear, Blocked };

struct AuditRay {
    std::array<float, 3> origin{}, direction{};
};

struct AuditCellBounds {
    double x0 = 0.0, x1 = 0.0, z0 = 0.0, z1 = 0.0;
};

struct AuditCellId {
    std::uint64_t col = 0, row = 0;
};

struct ParamSpan {
    double lo = 0.0, hi = 0.0;
};

// The cell's grid lines as the kernel's f32 arithmetic places them:
// f32(f32(col) * spacing) + origin, each operation rounded separately.
AuditCellBounds audit_cell_bounds(const AuditContext& dem, std::uint64_t col, std::uint64_t row) noexcept;

// The four exaggerated corner heights h00, h10, h01, h11 under the f32
// multiply model.
CertResult<std::array<Iv, 4>> audit_cell_heights(const AuditContext& dem, std::uint64_t col, std::uint64_t row);

// The bilinear surface of the cell, continued beyond it, over x and z.
CertResult<Iv> audit_cell_surface(const AuditContext& dem, std::uint64_t col, std::uint64_t row, Iv x, Iv z);
// The surface's slopes dH/dx and dH/dz over x and z.
CertResult<std::array<Iv, 2>> audit_cell_slopes(const AuditContext& dem, std::uint64_t col, std::uint64_t row, Iv x,
                                                Iv z);
// The ray's point over the parameters t, enclosed outward.
CertResult<std::array<Iv, 3>> audit_ray_point(const AuditRay& ray, Iv t);

// Ray height minus bilinear surface height over the parameters t.
CertResult<Iv> audit_cell_gap(const AuditContext& dem, const AuditRay& ray, std::uint64_t col, std::uint64_t row,
                              Iv t);

// The parameters in [t0, t1] at which the ray's footprint lies in the cell.
std::optional<ParamSpan> ray_cell_span(const AuditCellBounds& cell, double ox, double oz, double dx, double dz,
                                       double t0, double t1) noexcept;

// One segment of the ray over one cell, halved until it is decided or can no
// longer be split in f64 (UnresolvedRoot).
CertResult<RayVerdict> classify_cell_segment(const AuditContext& dem, const AuditRay& ray, std::uint64_t col,
                                             std::uint64_t row, double s0, double s1);

// The part of [t0, t1] over the cell's two slabs in the order the scan
// visits it, when that part has a positive length. Neighbouring cells
// compute their shared grid line identically, so their segments meet.
std::optional<ParamSpan> audit_ray_cell_segment(const AuditContext& dem, const AuditRay& ray, std::uint64_t col,
                                                std::uint64_t row, double t0, double t1) noexcept;

// The whole ray over [t0, t1] across every cell except the skipped one.
CertResult<RayVerdict> classify_audit_ray(const AuditContext& dem, const AuditRay& ray,
                                          std::optional<AuditCellId> skip, double t0, double t1);

}  // namespace qv::trace::geometry_cert
