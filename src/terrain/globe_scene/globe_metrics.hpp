// The record of what one scripted descent measured: vertex jitter of the
// camera-relative path against the naive absolute-ECEF control, the peak of
// GPU-visible memory, crack evidence at level seams, the streaming counters
// and the adapter. A record exists only once every value met its acceptance
// threshold, so holding one is itself the pass.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/core/result.hpp"
#include "terrain/globe_scene/streaming_evidence.hpp"

namespace qv::terrain::globe_scene {

// What the two-frame physical probe and the crack analysis measured.
struct ProbeEvidence {
    double max_vertex_jitter_px = 0.0;
    double naive_max_vertex_jitter_px = 0.0;
    std::uint64_t jitter_sample_count = 0;
    std::uint64_t lod_crack_pixels = 0;
    std::uint64_t crack_boundary_samples = 0;
    double crack_depth_variance = 0.0;
};

// The renderer adapter as the record names it; backend and device type are
// the GPU layer's display names ("Vulkan", "Cpu", ...).
struct MetricsAdapter {
    std::string name;
    std::uint32_t vendor = 0;
    std::string device_type;
    std::string backend;
};

struct GlobeMetrics {
    // The field names in record order.
    static constexpr std::array<std::string_view, 18> kFieldNames = {
        "max_vertex_jitter_px",    "naive_max_vertex_jitter_px", "jitter_sample_count",
        "peak_gpu_visible_bytes",  "lod_crack_pixels",           "crack_boundary_samples",
        "crack_depth_variance",    "rendered_frames",            "bounded_poll_frames",
        "streaming_progress_frames", "pending_streaming_frames", "coarse_fallback_frames",
        "max_stream_uploads_per_frame", "adapter_name",          "adapter_backend",
        "adapter_vendor",          "adapter_device_type",        "software_fallback",
    };

    double max_vertex_jitter_px = 0.0;
    double naive_max_vertex_jitter_px = 0.0;
    std::uint64_t jitter_sample_count = 0;
    std::uint64_t peak_gpu_visible_bytes = 0;
    std::uint64_t lod_crack_pixels = 0;
    std::uint64_t crack_boundary_samples = 0;
    double crack_depth_variance = 0.0;
    std::uint64_t rendered_frames = 0;
    std::uint64_t bounded_poll_frames = 0;
    std::uint64_t streaming_progress_frames = 0;
    std::uint64_t pending_streaming_frames = 0;
    std::uint64_t coarse_fallback_frames = 0;
    std::uint64_t max_stream_uploads_per_frame = 0;
    std::string adapter_name;
    std::string adapter_backend;
    std::uint32_t adapter_vendor = 0;
    std::string adapter_device_type;
    bool software_fallback = false;

    // The record when every acceptance check holds, else the first failing
    // check's message. No side effects.
    static Result<GlobeMetrics, std::string> measured(const ProbeEvidence& probe, std::uint64_t peak_gpu_visible_bytes,
                                                      const StreamingEvidence& streaming,
                                                      const MetricsAdapter& adapter, bool software_adapter);
};

}  // namespace qv::terrain::globe_scene
