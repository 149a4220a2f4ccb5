// The reflection statistics a capture reads after a counted run: the five
// counters mapped back from the renderer's read-back buffer, and the
// renderer's trace timings.
#include <cstring>
#include <utility>

#include "gpu/webgpu/sync.hpp"
#include "viewer/core/gi_manager.hpp"
#include "viewer/core/viewer.hpp"

namespace qv::viewer {

namespace {

// Past the end of the 20-byte read-back buffer: a range the device refuses.
constexpr std::uint64_t kRefusedOffset = 256;

Result<render::screen_space::SsrCounters> map_counters(const gpu::Device& device, const gpu::Buffer& readback,
                                               std::uint64_t offset) {
    constexpr std::uint64_t kSize = sizeof(render::screen_space::SsrCounters);
    // Waiting polls the device, so the copy the run recorded completes.
    // map_read answers with exactly kSize bytes or an error.
    auto bytes = gpu::map_read(device, readback, offset, kSize, gpu::kDefaultWaitTimeout);
    if (!bytes) return unexpected(std::move(bytes).error().with_context("SSR stats map failed"));
    render::screen_space::SsrCounters counters;
    std::memcpy(&counters, bytes->data(), sizeof counters);
    return counters;
}

}  // namespace

Result<render::screen_space::SsrStats> GiManager::collect_ssr_stats() {
    render::screen_space::SsrStats stats;
    render::screen_space::SsrRenderer* ssr = effects_ ? effects_->ssr() : nullptr;
    if (!ssr) return stats;
    if (ssr->counters_pending()) {
        const std::uint64_t offset = std::exchange(fail_ssr_stats_map_, false) ? kRefusedOffset : 0;
        auto counters = map_counters(device(), ssr->counters_readback(), offset);
        if (!counters)
            return unexpected(Error::readback("collect SSR stats").caused_by(std::move(counters).error()));
        stats.counters = *counters;
        ssr->clear_counters_pending();
    }
    stats.trace_ms = ssr->trace_ms();
    stats.shade_ms = ssr->shade_ms();
    stats.fallback_ms = ssr->fallback_ms();
    return stats;
}

}  // namespace qv::viewer
