// The host's side of adding validated edge sums to the smooth sun gradient:
// the running aggregate of the chunks' certified sums and of the host's own
// f32 re-accumulation with a proven rounding-error bound, the addition to
// the smooth gradient and the division by the replicate count, each an f32
// operation certified against the interval of its exact result.
#pragma once

#include <array>
#include <cstdint>

#include "trace/geometry_cert/interval.hpp"

namespace qv::trace::geometry_cert {

struct EdgeAggregate {
    std::array<Iv, 3> sums{};
    std::uint64_t chunks = 0;
    std::array<double, 3> error_bounds{};
    std::array<float, 3> host_totals{};
};

// Three f32 results with, per component, the next-up of the largest
// distance from the exact value to the ends of the admissible f32 interval.
struct CertifiedF32Gradient {
    std::array<float, 3> values{};
    std::array<double, 3> bounds{};
};

// Adds one validated chunk (its certified sum intervals and the GPU's f32
// sums) to the aggregate; on a refusal the aggregate is left unchanged.
CertResult<void> accumulate_validated_chunk(EdgeAggregate& aggregate, const std::array<Iv, 3>& certified,
                                            const std::array<float, 3>& gpu_sums);

CertResult<CertifiedF32Gradient> combine_smooth_and_validated_edge(const std::array<float, 3>& smooth,
                                                                   const EdgeAggregate& edge);

CertResult<CertifiedF32Gradient> scale_validated_sun_gradient(const std::array<float, 3>& gradient,
                                                              std::uint64_t replicates);

}  // namespace qv::trace::geometry_cert
