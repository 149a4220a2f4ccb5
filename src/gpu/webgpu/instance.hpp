// Creating the WebGPU instance: the entry to everything else on the GPU.
#pragma once

#include "foundation/core/error.hpp"
#include "gpu/webgpu/backend.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::gpu {

struct InstanceFlags {
    // Backend API validation (Vulkan validation layers, GL debug output).
    bool validation = false;
    // Debug information in shaders and backend objects.
    bool debug = false;
};

struct InstanceOptions {
    BackendSet backends = BackendSet::all();
    InstanceFlags flags;
};

// Loads the library if needed. A set including GL makes EGL default to its
// surfaceless platform for the process (unless EGL_PLATFORM is already set),
// since the engine renders off-screen and a display may not exist. A set
// including Vulkan keeps Mesa's device-selection layer from complaining about
// a missing Wayland runtime folder (headless_device_selection.hpp).
Result<Instance> create_instance(const InstanceOptions& options = {});

}  // namespace qv::gpu
