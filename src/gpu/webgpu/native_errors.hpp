// What an error wgpu-native reports amounts to; private to the GPU layer.
#pragma once

#include <string_view>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/device_events.hpp"
#include "webgpu.h"

namespace qv::gpu {

// Whether wgpu-native's text says the device could not get memory.
bool names_memory_refusal(std::string_view message) noexcept;

// The kind of an error wgpu-native reported with `type` and `message`. A
// device that cannot get the memory for an object is reported with the
// validation type and wgpu's "Not enough memory left." text, so that text
// makes an OutOfMemory error too.
GpuErrorType classify_native_error(WGPUErrorType type, std::string_view message) noexcept;

// The error value of the device running out of memory, with wgpu-native's
// text: out of memory for every layer above (Error::is_out_of_memory), so
// the binding raises MemoryError.
Error device_out_of_memory(std::string_view message);

}  // namespace qv::gpu
