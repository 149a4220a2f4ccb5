/*
 * Compares the per-stage limits a device reports with what a pipeline set needs, and turns a
 * shortfall into a Device error; check_device_limits is the hybrid tracer's own call into the
 * general check.
 */
#include "trace/hybrid/device_needs.hpp"

#include <string>

namespace qv::trace::hybrid {

Result<void> check_per_stage_limit(std::string_view needer, std::uint32_t needed, std::string_view what,
                                   std::uint32_t allowed, std::string_view limit_name) {
    // Equality passes: with 8 needed, a device allowing 8 is accepted and one allowing 7 is
    // refused.
    if (allowed >= needed) return {};
    return unexpected(Error::device(std::string(needer) + " " + std::to_string(needed) + " " + std::string(what) +
                                    " per shader stage but the device allows " + std::to_string(allowed) + " (" +
                                    std::string(limit_name) + ")"));
}

Result<void> check_device_limits(const gpu::Limits& device_limits) {
    return check_per_stage_limit("hybrid path tracer needs", kOutputStorageTextures, "storage textures",
                                 device_limits.max_storage_textures_per_shader_stage,
                                 "max_storage_textures_per_shader_stage");
}

}  // namespace qv::trace::hybrid
