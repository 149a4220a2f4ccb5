#include "trace/hybrid/device_needs.hpp"

#include <string>

namespace qv::hybrid {

Result<void> check_device_limits(const gpu::Limits& device_limits) {
    const std::uint32_t allowed = device_limits.max_storage_textures_per_shader_stage;
    if (allowed < kOutputStorageTextures) {
        return unexpected(Error::device("hybrid path tracer needs " + std::to_string(kOutputStorageTextures) +
                                        " storage textures per shader stage but the device allows " +
                                        std::to_string(allowed) + " (max_storage_textures_per_shader_stage)"));
    }
    return {};
}

}  // namespace qv::hybrid
