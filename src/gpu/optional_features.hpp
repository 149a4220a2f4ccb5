// The engine's optional features in WebGPU terms.
#pragma once

#include "core/capabilities.hpp"
#include "gpu/adapter.hpp"

namespace qv::gpu {

// Which of the engine's optional features a device or adapter feature list
// provides.
FeatureSet optional_features_in(const FeatureList& features);

// The WebGPU features to request for a set of optional features. Features
// that wgpu-native provides without a request are left out.
FeatureList requestable_features(FeatureSet set);

}  // namespace qv::gpu
