// The engine's optional features in WebGPU terms.
#pragma once

#include "foundation/core/capabilities.hpp"
#include "gpu/webgpu/adapter.hpp"

namespace qv::gpu {

// Which of the engine's optional features a device or adapter feature list
// provides.
FeatureSet optional_features_in(const FeatureList& features);

// The WebGPU features to request for a set of optional features. Features
// that wgpu-native provides without a request are left out.
FeatureList requestable_features(FeatureSet set);

// wgpu-native's enabler that lets a device use the sample counts and
// storage formats its adapter really supports instead of the portable
// minimum; not one of the engine's reported features.
WGPUFeatureName adapter_specific_formats_feature() noexcept;

}  // namespace qv::gpu
