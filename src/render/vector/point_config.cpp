#include "render/vector/point_config.hpp"

#include <mutex>

namespace qv::render::vector {

namespace {

// GLOBAL_POINT_CONFIG. The lock is held only for one store or load, none of
// which can fail, so it is never left broken.
struct GlobalPointConfig {
    std::mutex mutex;
    PointConfig values;
};

GlobalPointConfig& global_point_config() {
    static GlobalPointConfig config;
    return config;
}

}  // namespace

Result<void> set_point_shape_mode(std::uint32_t mode) {
    GlobalPointConfig& config = global_point_config();
    std::lock_guard lock(config.mutex);
    config.values.shape_mode = mode;
    return {};
}

Result<void> set_point_lod_threshold(float threshold) {
    // NaN compares false, so it stores 0 as well.
    const float stored = threshold > 0.0f ? threshold : 0.0f;
    GlobalPointConfig& config = global_point_config();
    std::lock_guard lock(config.mutex);
    config.values.lod_threshold = stored;
    return {};
}

Result<PointConfig> get_global_config() {
    GlobalPointConfig& config = global_point_config();
    std::lock_guard lock(config.mutex);
    return config.values;
}

}  // namespace qv::render::vector
