#include "render/vector/vector_pass_timing.hpp"

#include <cstring>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/queries.hpp"
#include "render/vector/vector_readback.hpp"
#include "render/vector/vector_timestamps.hpp"
#include "repro/certificate/capture.hpp"

namespace qv::render::vector {

namespace {

// Two u64 ticks per pass.
constexpr std::uint64_t kBytesPerPass = 16;

}  // namespace

double vector_pass_milliseconds(std::uint64_t begin, std::uint64_t end, double period_ns) {
    if (begin == 0 || begin > end) return 0.0;
    return static_cast<double>(end - begin) * period_ns / 1'000'000.0;
}

Result<VectorPassTiming> VectorPassTiming::create(const gpu::Device& device, const gpu::Queue& queue,
                                                  std::uint32_t capacity) {
    VectorPassTiming timing;
    if (!vector_timestamps_available(device) || capacity == 0) return timing;
    auto queries = gpu::create_query_set(
        device, gpu::QuerySetSpec{"zk.Vector.PassTiming.Queries", gpu::QueryKind::Timestamp, 2 * capacity, {}});
    QV_TRY(queries);
    const std::uint64_t bytes = kBytesPerPass * capacity;
    auto resolve = gpu::resources::tracked_create_buffer(
        device, gpu::BufferSpec{"zk.Vector.PassTiming.Resolve", bytes,
                                WGPUBufferUsage_QueryResolve | WGPUBufferUsage_CopySrc, false});
    QV_TRY(resolve);
    auto readback = gpu::resources::tracked_create_buffer(
        device, gpu::BufferSpec{"zk.Vector.PassTiming.Readback", bytes,
                                WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, false});
    QV_TRY(readback);
    timing.live_.emplace(LiveVectorPassTiming{std::move(*queries), std::move(*resolve), std::move(*readback), device,
                                              gpu::timestamp_period(queue)});
    return timing;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> VectorPassTiming::reserve(std::string label) {
    return reserve_with_draw_calls(std::move(label), 1);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> VectorPassTiming::reserve_with_draw_calls(
    std::string label, std::uint32_t draw_calls) {
    if (!live_) return std::nullopt;
    const auto index = static_cast<std::uint32_t>(passes_.size());
    passes_.push_back(Entry{std::move(label), draw_calls});
    return std::pair{2 * index, 2 * index + 1};
}

std::optional<gpu::PassTimestamps> VectorPassTiming::pass_timestamps(
    const std::optional<std::pair<std::uint32_t, std::uint32_t>>& pair) const {
    if (!pair || !live_) return std::nullopt;
    return gpu::PassTimestamps{live_->queries, pair->first, pair->second};
}

void VectorPassTiming::resolve(const gpu::CommandEncoder& encoder) const {
    if (!live_ || passes_.empty()) return;
    const auto count = static_cast<std::uint32_t>(passes_.size());
    gpu::resolve_queries(encoder, live_->queries, 0, 2 * count, live_->resolve.buffer(), 0);
    gpu::copy_buffer_to_buffer(encoder, live_->resolve.buffer(), 0, live_->readback.buffer(), 0,
                               kBytesPerPass * count);
}

std::vector<double> VectorPassTiming::milliseconds_from_ticks(std::span<const std::uint64_t> ticks) const {
    const double period = live_ ? live_->period_ns : 1.0;
    std::vector<double> out;
    out.reserve(passes_.size());
    for (std::size_t i = 0; i < passes_.size(); ++i) {
        const bool present = 2 * i + 1 < ticks.size();
        out.push_back(present ? vector_pass_milliseconds(ticks[2 * i], ticks[2 * i + 1], period) : 0.0);
    }
    return out;
}

bool VectorPassTiming::record_into_certificate() && {
    if (!live_ || passes_.empty()) return false;
    const std::uint64_t bytes = kBytesPerPass * passes_.size();
    std::vector<std::uint64_t> ticks(2 * passes_.size(), 0);
    {
        auto mapping = wait_for_buffer_map(live_->device, live_->readback.buffer(), 0, bytes, "timing map cancelled");
        if (!mapping || mapping->bytes().size() < bytes) return false;
        std::memcpy(ticks.data(), mapping->bytes().data(), bytes);
    }  // unmapped here
    const std::vector<double> times = milliseconds_from_ticks(ticks);
    for (std::size_t i = 0; i < passes_.size(); ++i)
        repro::certificate::record_pass(passes_[i].label, times[i], passes_[i].draw_calls);
    live_.reset();
    return true;
}

}  // namespace qv::render::vector
