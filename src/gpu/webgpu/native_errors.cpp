/*
 * Sorts wgpu-native's errors into GpuErrorType by type and, for validation errors, by message
 * text, and builds the error value for exhausted device memory.
 */
#include "gpu/webgpu/native_errors.hpp"

#include <cerrno>
#include <string>

namespace qv::gpu {

namespace {

// wgpu's text for a device that refused an allocation.
constexpr std::string_view kNoMemoryLeft = "Not enough memory left";

}  // namespace

bool names_memory_refusal(std::string_view message) noexcept {
    // Matches the phrase anywhere, case-sensitively, so text around it does no harm.
    return message.find(kNoMemoryLeft) != std::string_view::npos;
}

GpuErrorType classify_native_error(WGPUErrorType type, std::string_view message) noexcept {
    switch (type) {
        case WGPUErrorType_OutOfMemory: return GpuErrorType::OutOfMemory;
        case WGPUErrorType_Validation:
            // Only validation errors consult the text: an Internal error carrying the same phrase
            // stays Internal.
            return names_memory_refusal(message) ? GpuErrorType::OutOfMemory : GpuErrorType::Validation;
        case WGPUErrorType_Internal: return GpuErrorType::Internal;
        default: return GpuErrorType::Unknown;
    }
}

Error device_out_of_memory(std::string_view message) {
    return Error::device("the GPU device ran out of memory: " + std::string(message)).caused_by(Error::from_os(ENOMEM));
}

}  // namespace qv::gpu
