// The reflection statistics a capture reads after a counted run: the five
// counters mapped back from the renderer's read-back buffer, and the
// renderer's trace timings.
#include <cstring>
#include <span>
#include <string>
#include <utility>

#include "gpu/webgpu/mapping.hpp"
#include "gpu/webgpu/sync.hpp"
#include "viewer/core/viewer.hpp"

namespace qv::viewer {

namespace {

// Past the end of the 20-byte read-back buffer: a range the device refuses.
constexpr std::uint64_t kRefusedOffset = 256;

Result<screen_space::SsrCounters> map_counters(const gpu::Device& device, const gpu::Buffer& readback,
                                               std::uint64_t offset) {
    constexpr std::uint64_t kSize = sizeof(screen_space::SsrCounters);
    auto mapping = gpu::BufferMapping::request(device, readback, gpu::MapMode::Read, offset, kSize);
    if (!mapping) return unexpected(Error::readback("SSR stats map failed: " + mapping.error().message()));
    // Waiting polls the device, so the copy the run recorded completes.
    const std::optional<gpu::MapOutcome> outcome = mapping->wait(device, gpu::kDefaultWaitTimeout);
    if (!outcome || outcome->failure) return unexpected(Error::readback("failed to receive SSR stats map signal"));
    if (outcome->status != gpu::MapStatus::Success) {
        std::string text(gpu::map_status_name(outcome->status));
        if (!outcome->message.empty()) text += " (" + outcome->message + ")";
        return unexpected(Error::readback("SSR stats map failed: " + text));
    }
    const std::span<const std::uint8_t> bytes = mapping->bytes();
    if (bytes.size() < kSize) return unexpected(Error::readback("SSR stats buffer size was smaller than expected"));
    screen_space::SsrCounters counters;
    std::memcpy(&counters, bytes.data(), sizeof counters);
    return counters;
}

}  // namespace

Result<screen_space::SsrStats> Viewer::collect_ssr_stats() {
    screen_space::SsrStats stats;
    screen_space::SsrRenderer* ssr = effects_ ? effects_->ssr() : nullptr;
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
