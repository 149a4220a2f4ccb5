// Certified boundary events turned into the 64-byte records the edge kernel
// replays: every value rounded to f32 with a radius that encloses its
// certified interval, and refused (never moved) when the rounding would
// carry the receiver out of its certified cell or degrade the normal.
#pragma once

#include <array>
#include <cstdint>

#include "trace/geometry_cert/scene_slice.hpp"

namespace qv::trace::geometry_cert {

inline constexpr std::size_t kEdgeEventRecordBytes = 64;

// One projected event: the record the kernel reads and the certified values
// the audit of that record is later checked against.
struct ProjectedEvent {
    // pixel, frame, sample, 1 (u32); receiver xyz, column; normal xyz, row;
    // gradient weight xyz, 0 (f32 bit patterns).
    std::array<std::uint32_t, 16> gpu_record{};
    Iv x0{}, x1{}, z0{}, z1{};
    CameraDensity density_record{};
    std::array<Iv, 3> receiver{};
    std::uint64_t col = 0, row = 0;
    // receiver x, y, z, normal x, y, z, gradient weight x, y, z
    std::array<double, 9> radii{};
    Camera camera{};
    std::array<double, 3> omega{};
};
static_assert(sizeof(ProjectedEvent::gpu_record) == kEdgeEventRecordBytes);

// The drawn camera sample the events are projected for.
struct EdgeProjectionInput {
    Camera camera{};  // as the kernel reported it
    std::uint32_t width = 0, height = 0;
    std::uint64_t replicates = 0, frames = 0, spp = 1;
    std::uint64_t frame = 0, sample = 0;
};

// The inverse of the drawn sample's selection probability, W·H·R·F·S,
// enclosed outward.
CertResult<Iv> edge_sample_weight(const EdgeProjectionInput& input);

// Every event projected in order ("inverse-cert-projected-events"), or the
// first refusal: InvalidInput for a foreign camera or pixel, Density for an
// f32 receiver outside its cell, a cell index f32 cannot hold or a degenerate
// f32 normal, and the rounding's own kinds.
CertResult<TrackedVec<ProjectedEvent>> project_certified_events(const TrackedVec<CertifiedEvent>& events,
                                                                const EdgeProjectionInput& input);

}  // namespace qv::trace::geometry_cert
