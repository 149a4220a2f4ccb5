// What a device reports on its own, outside any call: uncaptured errors and
// its loss.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace qv::gpu {

enum class GpuErrorType : std::uint8_t { Validation, OutOfMemory, Internal, Unknown };

// Destroyed: the device was destroyed on purpose (wgpuDeviceDestroy).
enum class DeviceLostReason : std::uint8_t { Unknown, Destroyed, CallbackCancelled, FailedCreation };

std::string_view display_name(GpuErrorType type) noexcept;
std::string_view display_name(DeviceLostReason reason) noexcept;

// Both may run on any thread, wgpu-native's own included. What they throw
// never reaches wgpu-native: it is kept as an unclaimed callback failure
// (gpu/webgpu/callback_failures.hpp).
using UncapturedErrorHandler = std::function<void(GpuErrorType type, std::string_view message)>;
using DeviceLostHandler = std::function<void(DeviceLostReason reason, std::string_view message)>;

}  // namespace qv::gpu
