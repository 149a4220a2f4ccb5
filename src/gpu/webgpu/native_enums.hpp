// Translation between the engine's backend and adapter enums and
// wgpu-native's numbering; private to the GPU layer.
#pragma once

#include "gpu/webgpu/backend.hpp"
#include "webgpu.h"
#include "wgpu.h"

namespace qv::gpu {

WGPUInstanceBackend to_native_backends(BackendSet set) noexcept;
Backend backend_from_native(WGPUBackendType type) noexcept;
DeviceType device_type_from_native(WGPUAdapterType type) noexcept;

}  // namespace qv::gpu
