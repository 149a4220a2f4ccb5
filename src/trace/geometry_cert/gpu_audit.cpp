/*
 * Copies the read-back audit buffer into records and, separately, turns the provenance lanes of
 * one record into an EdgeProvenance. Decoding checks only the buffer length, so a decoded record
 * may still hold any bit pattern until gpu_edge_provenance has tested it. That function tests the
 * lanes it reads first and fills the result last, so a refusal never yields a partly filled block.
 */
#include "trace/geometry_cert/gpu_audit.hpp"

#include <bit>
#include <cmath>
#include <cstring>

#include "trace/geometry_cert/f32_bounds.hpp"

namespace qv::trace::geometry_cert {

namespace {

// The f32 bit pattern of 1.0, compared as bits so that no other encoding passes for a set flag.
constexpr std::uint32_t kOneBits = 0x3f800000u;

bool lanes_zero_or_normal(const AuditF32& lanes) {
    for (float lane : lanes)
        if (!f32_zero_or_normal(lane)) return false;
    return true;
}

// Compares bits because -0.0f equals 0.0f by value but has its sign bit set, and must fail here.
bool is_positive_zero(float value) { return std::bit_cast<std::uint32_t>(value) == 0u; }

// Leaves out the fourth lane, which carries an unrelated scalar such as fov or aspect. Widening
// f32 to f64 is exact.
std::array<double, 3> widened_xyz(const AuditF32& lanes) {
    return {static_cast<double>(lanes[0]), static_cast<double>(lanes[1]), static_cast<double>(lanes[2])};
}

}  // namespace

// An empty buffer gives an empty list, 1056 bytes give two records, and 1000 bytes are refused
// because 472 are left over.
CertResult<TrackedVec<GpuAuditRecord>> decode_gpu_audit_bytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() % kGpuAuditRecordBytes != 0) return refuse(Uncertifiable::InvalidInput);
    const std::size_t count = bytes.size() / kGpuAuditRecordBytes;
    TrackedVec<GpuAuditRecord> records("inverse-edge-audit-decode");
    if (count != 0) {
        auto reserved = records.reserve(count);
        if (!reserved) return refuse(Uncertifiable::Memory);
    }
    for (std::size_t i = 0; i < count; ++i) {
        GpuAuditRecord record;
        // memcpy is used because the byte span need not be aligned for a record. It relies on the
        // host layout matching the kernel's, which the static_asserts in the header pin down.
        std::memcpy(&record, bytes.data() + i * kGpuAuditRecordBytes, kGpuAuditRecordBytes);
        auto pushed = records.push_back(record);
        if (!pushed) return refuse(Uncertifiable::Memory);
    }
    return records;
}

CertResult<EdgeProvenance> gpu_edge_provenance(const GpuAuditRecord& a) {
    const auto invalid = [] { return refuse(Uncertifiable::InvalidInput); };
    for (const AuditF32* lanes : {&a.camera_origin, &a.camera_right, &a.camera_up, &a.camera_forward,
                                  &a.camera_projection, &a.sun_provenance, &a.reservoir_provenance,
                                  &a.source_light_direction, &a.source_lighting, &a.source_environment})
        if (!lanes_zero_or_normal(*lanes)) return invalid();

    const std::uint32_t reused_bits = std::bit_cast<std::uint32_t>(a.sun_provenance[3]);
    if (reused_bits != kOneBits && reused_bits != 0u) return invalid();
    const bool reused = reused_bits == kOneBits;

    const float jx = a.camera_projection[0], jy = a.camera_projection[1];
    const float half_h = a.camera_projection[2], half_w = a.camera_projection[3];
    // The range tests are written as negated comparisons so that a NaN, for which every ordered
    // comparison is false, is refused as well.
    if (!(half_h > 0.0f) || !(half_w > 0.0f)) return invalid();
    if (!(std::fabs(jx) < 0.5f) || !(std::fabs(jy) < 0.5f)) return invalid();

    const auto& dims = a.camera_dimensions;
    // The unsigned strict comparison also refuses a zero width or height, since no pixel index is
    // below 0.
    if (!(dims[2] < dims[0]) || !(dims[3] < dims[1])) return invalid();

    const float fov = a.camera_origin[3], aspect = a.camera_right[3], exposure = a.camera_up[3];
    if (!(fov > 0.0f) || !(aspect > 0.0f) || !(exposure > 0.0f)) return invalid();

    const float weight = a.reservoir_provenance[0], channel = a.reservoir_provenance[1];
    if (!(weight >= 0.0f)) return invalid();
    if (!(channel >= 0.0f) || !(channel <= 3.0f) || channel != std::floor(channel)) return invalid();

    const float u1 = a.reservoir_provenance[2], u2 = a.reservoir_provenance[3];
    if (!(u1 >= 0.0f && u1 < 1.0f) || !(u2 >= 0.0f && u2 < 1.0f)) return invalid();

    // Channel 3 must go with a clear flag and channels 0 to 2 with a set one: channel 1 without
    // reuse is refused, and so is channel 3 with it.
    if ((channel < 3.0f) != reused) return invalid();

    const auto& terrain = a.source_terrain;
    if (terrain[0] < 2u || terrain[1] < 2u) return invalid();

    const float env_h = a.source_environment[1];
    // Width and height must be zero together: a width of 512 with height 0 is refused, as is width
    // 0 with height -0.0. The height travels as a float, hence the whole-number test that follows.
    if ((terrain[3] == 0u) != is_positive_zero(env_h)) return invalid();
    if (!(env_h >= 0.0f) || env_h != std::floor(env_h)) return invalid();

    if (!is_positive_zero(a.source_light_direction[3])) return invalid();

    if (!(a.source_lighting[3] >= 0.0f) || !(a.source_environment[0] >= 0.0f)) return invalid();
    if (!is_positive_zero(a.source_environment[2]) || !is_positive_zero(a.source_environment[3])) return invalid();

    const auto& omega = a.sun_provenance;
    // A zero vector has no direction. Comparing by value lets a component of -0.0 count as zero
    // too.
    if (omega[0] == 0.0f && omega[1] == 0.0f && omega[2] == 0.0f) return invalid();

    // jx and jy are range-checked above but not carried into the result.
    EdgeProvenance p;
    p.camera.origin = widened_xyz(a.camera_origin);
    p.camera.right = widened_xyz(a.camera_right);
    p.camera.up = widened_xyz(a.camera_up);
    p.camera.forward = widened_xyz(a.camera_forward);
    p.camera.fov_y = fov;
    p.camera.half_h = half_h;
    p.camera.half_w = half_w;
    p.camera.aspect = aspect;
    p.camera.exposure = exposure;
    p.camera.width = dims[0];
    p.camera.height = dims[1];
    p.camera.px = dims[2];
    p.camera.py = dims[3];
    p.reservoir_weight = weight;
    p.channel = channel;
    p.u1 = u1;
    p.u2 = u2;
    p.seed_hi = a.source_seed[0];
    p.seed_lo = a.source_seed[1];
    p.texel_w = terrain[0];
    p.texel_h = terrain[1];
    p.omega = {omega[0], omega[1], omega[2]};
    p.frame = a.source_seed[2];
    p.sample = a.source_seed[3];
    p.terrain_flags = terrain[2];
    p.env_w = terrain[3];
    p.env_h = env_h;
    p.light_dir = {a.source_light_direction[0], a.source_light_direction[1], a.source_light_direction[2]};
    p.light_color = {a.source_lighting[0], a.source_lighting[1], a.source_lighting[2]};
    p.turbidity_excess = a.source_lighting[3];
    p.env_intensity = a.source_environment[0];
    p.reused_reservoir = reused;
    return p;
}

}  // namespace qv::trace::geometry_cert
