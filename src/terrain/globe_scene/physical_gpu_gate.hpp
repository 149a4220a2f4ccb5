// The opt-in refusal of any adapter but a physical NVIDIA Vulkan discrete
// GPU before a scripted descent renders: a measured run on CI's software
// renderer proves the pipeline, while one meant as evidence for a real GPU
// must not quietly run anywhere else.
#pragma once

#include <string>

#include "foundation/core/result.hpp"
#include "terrain/globe_scene/globe_metrics.hpp"

namespace qv::terrain::globe_scene {

inline constexpr const char* kPhysicalGpuGateVariable = "QUARVEX_RUN_RIDEV_GPU";

// True only when the variable holds exactly "1"; "true", "01" or unset
// leave the gate off.
bool physical_gpu_gate_requested();

// The adapter's checks in order (vendor 0x10DE, a name containing "nvidia"
// in any ASCII case, backend "Vulkan", device type "DiscreteGpu", not the
// software adapter); the first failure gives the message naming all of it.
Result<void, std::string> check_physical_gpu_adapter(const MetricsAdapter& adapter, bool software_adapter);

}  // namespace qv::terrain::globe_scene
