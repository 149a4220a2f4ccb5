// GPU times of the few render passes one vector render records, for its
// certificate. Each timed pass writes a timestamp at its beginning and its
// end into one shared query set; the last encoder resolves them into a
// readback buffer, and once every encoder has run the times become one
// certificate pass record per reserved pass, in reservation order. On a
// device without timestamp queries nothing is held: reservations give no
// query indices and recording reports false, so the caller records its
// passes with 0 ms itself.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::render::vector {

// The query set and the buffers its values travel through.
struct LiveVectorPassTiming {
    gpu::QuerySet queries;  // 2 x capacity timestamps
    gpu::resources::TrackedBuffer resolve;
    gpu::resources::TrackedBuffer readback;
    gpu::Device device;
    double period_ns = 1.0;  // nanoseconds per tick
};

// Milliseconds between two resolved ticks: 0 when the pass never wrote its
// beginning (0) or the ticks run backwards.
double vector_pass_milliseconds(std::uint64_t begin, std::uint64_t end, double period_ns);

class VectorPassTiming {
public:
    struct Entry {
        std::string label;
        std::uint32_t draw_calls = 1;
    };

    // A refused buffer is returned; what was made before it is released.
    static Result<VectorPassTiming> create(const gpu::Device& device, const gpu::Queue& queue,
                                           std::uint32_t capacity);

    // The (beginning, end) query indices of the next pass; nothing (and no
    // entry) without timestamp queries. Callers reserve at most the
    // capacity they asked for.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> reserve(std::string label);
    std::optional<std::pair<std::uint32_t, std::uint32_t>> reserve_with_draw_calls(std::string label,
                                                                                   std::uint32_t draw_calls);
    // The timestamp writes of a reserved pass (nothing for no pair).
    std::optional<gpu::PassTimestamps> pass_timestamps(
        const std::optional<std::pair<std::uint32_t, std::uint32_t>>& pair) const;

    // Resolves every reserved pair and copies them to the readback buffer;
    // encodes nothing without a live part or without reservations.
    void resolve(const gpu::CommandEncoder& encoder) const;

    // After all work was submitted: reads the ticks and records one pass per
    // entry into the open capture. False (nothing recorded) without a live
    // part, without entries, or when the readback fails.
    bool record_into_certificate() &&;

    // The times of the entries from already resolved ticks, in order (2 per
    // entry); what record_into_certificate records.
    std::vector<double> milliseconds_from_ticks(std::span<const std::uint64_t> ticks) const;

    const std::vector<Entry>& passes() const noexcept { return passes_; }
    bool live() const noexcept { return live_.has_value(); }

private:
    VectorPassTiming() = default;

    std::vector<Entry> passes_;
    std::optional<LiveVectorPassTiming> live_;
};

}  // namespace qv::render::vector
