// Whether the vector passes can be timed with timestamp queries on this
// device. Test builds can make a capable device answer as one without them
// (QUARVEX_TEST_VECTOR_NO_TIMESTAMPS set), so both branches of every timed
// pass are reached on one machine.
#pragma once

#include <cstdint>
#include <optional>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::render::vector {

inline constexpr const char* kNoTimestampsVariable = "QUARVEX_TEST_VECTOR_NO_TIMESTAMPS";

bool vector_timestamps_available(const gpu::Device& device);

// Timestamp writes at the beginning and end of one pass, into a query set
// of two of their own; none where timestamps are unavailable.
Result<std::optional<gpu::PassTimestamps>> single_pass_timestamps(const gpu::Device& device, const char* label);

}  // namespace qv::render::vector
