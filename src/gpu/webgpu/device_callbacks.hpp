// Routing of a device's callbacks to the handlers its owner supplied;
// private to the GPU layer.
//
// wgpu-native may call either callback from its own threads, and the loss
// callback also fires while (or after) the device is released. So the
// userdata handed to wgpu-native is a registration number, never a pointer:
// a late call for a closed registration finds nothing and does nothing.
#pragma once

#include <cstdint>

#include "gpu/webgpu/device_events.hpp"
#include "webgpu.h"

namespace qv::gpu {

using CallbackRegistration = std::uintptr_t;

CallbackRegistration open_device_callbacks(UncapturedErrorHandler on_error, DeviceLostHandler on_lost);
// Waits for a handler still running on another thread, then drops both; no
// handler of this registration runs after it returns.
void close_device_callbacks(CallbackRegistration registration);

// Fill a descriptor's callback infos so they forward to the registration.
void install_device_callbacks(WGPUDeviceDescriptor& descriptor, CallbackRegistration registration);

}  // namespace qv::gpu
