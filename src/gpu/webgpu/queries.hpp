// Query sets: GPU timestamps and wgpu-native's pipeline statistics.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::gpu {

enum class QueryKind : std::uint8_t { Timestamp, PipelineStatistics };

// The counters a pipeline-statistics query records, in this order.
enum class PipelineStatistic : std::uint8_t {
    VertexShaderInvocations,
    ClipperInvocations,
    ClipperPrimitivesOut,
    FragmentShaderInvocations,
    ComputeShaderInvocations,
};

struct QuerySetSpec {
    std::string label;
    QueryKind kind = QueryKind::Timestamp;
    std::uint32_t count = 0;
    std::vector<PipelineStatistic> statistics;  // PipelineStatistics only
};

// A count of 0 or above 4096 (wgpu-native's largest set), or statistics
// without a statistic to record, is refused (InvalidArgument); what the
// device refuses (the feature missing) is a Render error.
Result<QuerySet> create_query_set(const Device& device, const QuerySetSpec& spec);

// What the device can measure: timestamps written by passes, timestamps
// between passes (wgpu-native's extension) and pipeline statistics.
bool supports_timestamps(const Device& device);
bool supports_encoder_timestamps(const Device& device);
bool supports_pipeline_statistics(const Device& device);

// Nanoseconds per timestamp tick.
double timestamp_period(const Queue& queue);

}  // namespace qv::gpu
