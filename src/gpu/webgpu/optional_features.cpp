#include "gpu/webgpu/optional_features.hpp"

#include <algorithm>
#include <optional>

#include "wgpu.h"

namespace qv::gpu {

namespace {

bool has(const FeatureList& features, int feature) {
    return std::find(features.begin(), features.end(), static_cast<WGPUFeatureName>(feature)) != features.end();
}

// The WebGPU feature behind each optional feature, when one can be requested.
std::optional<int> request_name(OptionalFeature f) {
    switch (f) {
        case OptionalFeature::TimestampQuery: return WGPUFeatureName_TimestampQuery;
        case OptionalFeature::PipelineStatisticsQuery: return WGPUNativeFeature_PipelineStatisticsQuery;
        case OptionalFeature::TextureBindingArray: return WGPUNativeFeature_TextureBindingArray;
        case OptionalFeature::SampledTextureAndStorageBufferArrayNonUniformIndexing:
            return WGPUNativeFeature_SampledTextureAndStorageBufferArrayNonUniformIndexing;
        case OptionalFeature::ShaderPrimitiveIndex: return WGPUFeatureName_PrimitiveIndex;
        case OptionalFeature::TextureCompressionBc: return WGPUFeatureName_TextureCompressionBC;
        case OptionalFeature::Float32Filterable: return WGPUFeatureName_Float32Filterable;
        case OptionalFeature::IndirectFirstInstance: return WGPUFeatureName_IndirectFirstInstance;
        case OptionalFeature::MultiDrawIndirectCount: return WGPUNativeFeature_MultiDrawIndirectCount;
        // wgpu-native offers multi-draw calls to every device and emulates
        // them with a loop where the hardware lacks them; there is nothing to
        // request.
        case OptionalFeature::MultiDrawIndirect: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

FeatureSet optional_features_in(const FeatureList& features) {
    FeatureSet set;
    for (const auto& row : optional_feature_table()) {
        if (auto name = request_name(row.feature); name && has(features, *name)) set.insert(row.feature);
    }
    // Multi-draw calls run natively (not as an emulated loop) exactly when
    // the indirect-count variant is available.
    if (has(features, WGPUNativeFeature_MultiDrawIndirectCount)) set.insert(OptionalFeature::MultiDrawIndirect);
    return set;
}

FeatureList requestable_features(FeatureSet set) {
    FeatureList out;
    for (const auto& row : optional_feature_table()) {
        if (!set.contains(row.feature)) continue;
        if (auto name = request_name(row.feature)) out.push_back(static_cast<WGPUFeatureName>(*name));
    }
    return out;
}

WGPUFeatureName adapter_specific_formats_feature() noexcept {
    return static_cast<WGPUFeatureName>(WGPUNativeFeature_TextureAdapterSpecificFormatFeatures);
}

}  // namespace qv::gpu
