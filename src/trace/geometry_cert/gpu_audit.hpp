// The host form of the record the certified edge kernel writes for every
// boundary event, and the provenance block it carries: the camera, light,
// random-stream and environment inputs the kernel actually used. The host
// only trusts receiver-dependent values of a record whose provenance
// matches the inputs it certified for.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "trace/geometry_cert/dem_model.hpp"
#include "trace/geometry_cert/tracked_vec.hpp"

namespace qv::trace::geometry_cert {

using AuditF32 = std::array<float, 4>;
using AuditU32 = std::array<std::uint32_t, 4>;

// 33 lanes of 16 bytes in the kernel's order, no padding: the read-back
// audit buffer is a flat array of these.
struct GpuAuditRecord {
    AuditF32 camera_ray{};
    AuditF32 camera_hit{};
    AuditF32 ibl_ray{};
    AuditF32 ibl_origin{};
    AuditF32 lit_linear{};
    AuditF32 shadow_linear{};
    AuditF32 loss_jump{};
    AuditF32 gradient{};
    AuditF32 radiance_base{};
    AuditF32 radiance_sun{};
    AuditF32 radiance_ibl{};
    AuditF32 target_raw{};
    AuditF32 mean_linear{};
    AuditF32 original_linear{};
    AuditF32 camera_origin{};
    AuditF32 camera_right{};
    AuditF32 camera_up{};
    AuditF32 camera_forward{};
    AuditF32 camera_projection{};
    AuditU32 camera_dimensions{};
    AuditF32 sun_provenance{};
    AuditF32 reservoir_provenance{};
    AuditU32 source_seed{};
    AuditU32 source_terrain{};
    AuditF32 source_light_direction{};
    AuditF32 source_lighting{};
    AuditF32 source_environment{};
    AuditU32 environment_lookup{};
    AuditF32 surface_albedo{};
    AuditF32 surface_weights{};
    AuditU32 surface_texels{};
    AuditF32 environment_effective{};
    AuditF32 sampled_spectrum{};
};

inline constexpr std::size_t kGpuAuditRecordBytes = 528;
static_assert(sizeof(GpuAuditRecord) == kGpuAuditRecordBytes, "the audit stride is 33 x 16 bytes");
static_assert(offsetof(GpuAuditRecord, camera_origin) == 224);
static_assert(offsetof(GpuAuditRecord, camera_dimensions) == 304);
static_assert(offsetof(GpuAuditRecord, source_environment) == 416);
static_assert(offsetof(GpuAuditRecord, sampled_spectrum) == 512);

// What a record's provenance block says the kernel used.
struct EdgeProvenance {
    Camera camera{};
    float reservoir_weight = 0.0f;
    float channel = 0.0f;  // 0, 1, 2, or 3 for no reused reservoir
    float u1 = 0.0f, u2 = 0.0f;
    std::uint32_t seed_hi = 0, seed_lo = 0;
    std::uint32_t texel_w = 0, texel_h = 0;
    std::array<float, 3> omega{};
    std::uint32_t frame = 0, sample = 0;
    std::uint32_t terrain_flags = 0, env_w = 0;
    float env_h = 0.0f;
    std::array<float, 3> light_dir{}, light_color{};
    float turbidity_excess = 0.0f;
    float env_intensity = 0.0f;
    bool reused_reservoir = false;
};

// The read-back audit buffer as records ("inverse-edge-audit-decode"), each a
// verbatim copy of its 528-byte slice. InvalidInput unless the length is a
// whole number of records; Memory when the list cannot be booked.
CertResult<TrackedVec<GpuAuditRecord>> decode_gpu_audit_bytes(std::span<const std::uint8_t> bytes);

// The record's provenance, or InvalidInput when any lane of the block lies
// outside what the kernel can have written.
CertResult<EdgeProvenance> gpu_edge_provenance(const GpuAuditRecord& audit);

}  // namespace qv::trace::geometry_cert
