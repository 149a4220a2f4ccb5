#include "gpu/webgpu/device_events.hpp"

namespace qv::gpu {

std::string_view display_name(GpuErrorType type) noexcept {
    switch (type) {
        case GpuErrorType::Validation: return "Validation";
        case GpuErrorType::OutOfMemory: return "OutOfMemory";
        case GpuErrorType::Internal: return "Internal";
        case GpuErrorType::Unknown: break;
    }
    return "Unknown";
}

std::string_view display_name(DeviceLostReason reason) noexcept {
    switch (reason) {
        case DeviceLostReason::Destroyed: return "Destroyed";
        case DeviceLostReason::CallbackCancelled: return "CallbackCancelled";
        case DeviceLostReason::FailedCreation: return "FailedCreation";
        case DeviceLostReason::Unknown: break;
    }
    return "Unknown";
}

}  // namespace qv::gpu
