#include "render/vector/vector_timestamps.hpp"

#include <cstdlib>

#include "gpu/webgpu/queries.hpp"

namespace qv::render::vector {

namespace {

bool timestamps_switched_off() {
#ifdef QUARVEX_TEST_HOOKS
    return std::getenv(kNoTimestampsVariable) != nullptr;
#else
    return false;
#endif
}

}  // namespace

bool vector_timestamps_available(const gpu::Device& device) {
    return !timestamps_switched_off() && gpu::supports_timestamps(device);
}

Result<std::optional<gpu::PassTimestamps>> single_pass_timestamps(const gpu::Device& device, const char* label) {
    if (!vector_timestamps_available(device)) return std::optional<gpu::PassTimestamps>{};
    auto queries = gpu::create_query_set(device, gpu::QuerySetSpec{label, gpu::QueryKind::Timestamp, 2, {}});
    QV_TRY(queries);
    return std::optional<gpu::PassTimestamps>{gpu::PassTimestamps{std::move(*queries), 0u, 1u}};
}

}  // namespace qv::render::vector
