/*
 * Runs one operation over a range of pair indices on the GPU, recomputes each pair on the host and
 * adds the comparison to the caller's tally. It passes no verdict itself: the caller reads the
 * mismatches and the largest error from the tally.
 */
#include "gpu/double_float/proof.hpp"

#include <algorithm>

namespace qv::gpu::double_float {

Result<void> check_phase(const HarnessPipeline& pipeline, const qv::gpu::Device& device,
                               const qv::gpu::Queue& queue, std::uint32_t phase, DdOperation operation,
                               std::uint64_t count, ProofTally& tally, DispatchTimer* first_timer,
                               std::uint32_t chunk) {
    const auto op = static_cast<std::uint32_t>(operation);
    DispatchTimer* timer = first_timer;
    // A count of 600000 with the default chunk gives 262144, 262144 and 75712 pairs. chunk must
    // not be 0, or offset would never advance.
    for (std::uint64_t offset = 0; offset < count; offset += chunk) {
        const auto size = static_cast<std::uint32_t>(std::min<std::uint64_t>(count - offset, chunk));
        auto results = pipeline.dispatch(device, queue, static_cast<std::uint32_t>(offset), size, phase, op, timer);
        // A failed dispatch ends the run, with earlier chunks already in the tally.
        QV_TRY(results);
        timer = nullptr;
        for (std::uint32_t j = 0; j < size; ++j) {
            const auto index = static_cast<std::uint32_t>(offset + j);
            const OperandPair pair = phase_pair(phase, index, op);
            const DD host = harness_operation(op, pipeline.variant(), pair.a, pair.b);
            tally.add((*results)[j].primary, host, reference_value(operation, pair));
        }
    }
    return {};
}

}  // namespace qv::gpu::double_float
