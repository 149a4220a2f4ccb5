#include "gpu/webgpu/queries.hpp"

#include "gpu/webgpu/checked.hpp"
#include "gpu/webgpu/wgpu_strings.hpp"

namespace qv::gpu {
namespace {

constexpr std::uint32_t kLargestQuerySet = 4096;

WGPUPipelineStatisticName native(PipelineStatistic statistic) {
    switch (statistic) {
        case PipelineStatistic::VertexShaderInvocations: return WGPUPipelineStatisticName_VertexShaderInvocations;
        case PipelineStatistic::ClipperInvocations: return WGPUPipelineStatisticName_ClipperInvocations;
        case PipelineStatistic::ClipperPrimitivesOut: return WGPUPipelineStatisticName_ClipperPrimitivesOut;
        case PipelineStatistic::FragmentShaderInvocations: return WGPUPipelineStatisticName_FragmentShaderInvocations;
        case PipelineStatistic::ComputeShaderInvocations: return WGPUPipelineStatisticName_ComputeShaderInvocations;
    }
    return WGPUPipelineStatisticName_VertexShaderInvocations;
}

}  // namespace

Result<QuerySet> create_query_set(const Device& device, const QuerySetSpec& spec) {
    const std::string name = object_name("query set", spec.label);
    if (spec.count == 0 || spec.count > kLargestQuerySet)
        return unexpected(Error::invalid_argument(name + " may hold 1 to " + std::to_string(kLargestQuerySet) +
                                                  " queries, not " + std::to_string(spec.count)));
    const bool statistics = spec.kind == QueryKind::PipelineStatistics;
    if (statistics && spec.statistics.empty())
        return unexpected(Error::invalid_argument(name + " records pipeline statistics but names none"));

    std::vector<WGPUPipelineStatisticName> counters;
    for (PipelineStatistic statistic : spec.statistics) counters.push_back(native(statistic));
    WGPUQuerySetDescriptorExtras extras{};
    extras.chain.sType = static_cast<WGPUSType>(WGPUSType_QuerySetDescriptorExtras);
    extras.pipelineStatistics = counters.data();
    extras.pipelineStatisticCount = counters.size();
    WGPUQuerySetDescriptor descriptor = WGPU_QUERY_SET_DESCRIPTOR_INIT;
    descriptor.label = to_wgpu_label(spec.label);
    descriptor.count = spec.count;
    if (statistics) {
        descriptor.nextInChain = &extras.chain;
        descriptor.type = static_cast<WGPUQueryType>(WGPUNativeQueryType_PipelineStatistics);
    } else {
        descriptor.type = WGPUQueryType_Timestamp;
    }
    return create_checked(device, "query set", spec.label, [&] {
        return QuerySet(loaded_api().wgpuDeviceCreateQuerySet(device.get(), &descriptor));
    });
}

bool supports_timestamps(const Device& device) {
    return loaded_api().wgpuDeviceHasFeature(device.get(), WGPUFeatureName_TimestampQuery) != WGPU_FALSE;
}

bool supports_encoder_timestamps(const Device& device) {
    const auto feature = static_cast<WGPUFeatureName>(WGPUNativeFeature_TimestampQueryInsideEncoders);
    return loaded_api().wgpuDeviceHasFeature(device.get(), feature) != WGPU_FALSE;
}

bool supports_pipeline_statistics(const Device& device) {
    const auto feature = static_cast<WGPUFeatureName>(WGPUNativeFeature_PipelineStatisticsQuery);
    return loaded_api().wgpuDeviceHasFeature(device.get(), feature) != WGPU_FALSE;
}

double timestamp_period(const Queue& queue) {
    return static_cast<double>(loaded_api().wgpuQueueGetTimestampPeriod(queue.get()));
}

}  // namespace qv::gpu
