// What one terrain frame gives back: its output texture (or the texels it
// was restored from), its size and format, its passes and the pass cache's
// report.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/tracked.hpp"
#include "render/frames/host_texels.hpp"
#include "repro/render_cache/scheduler.hpp"
#include "terrain/frame_values/shared_resources.hpp"

namespace qv::terrain::frame_values {

struct TerrainFrameResult {
    repro::render_cache::CacheReport cache_report;
    SharedTexture output;  // the resolved output, size_px, the scene colour format
    // The output's texels as the host wrote them into it, tight rows, when
    // it was restored from the pass cache (none: only the GPU holds them).
    std::optional<render::frames::HostTexels> output_texels;
    SharedTexture beauty;  // the internal colour target before any resampling
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    WGPUTextureFormat format = WGPUTextureFormat_Undefined;
    std::uint64_t readback_submissions = 0;  // what the graph execution's finish returned
    std::uint64_t graph_submissions = 0;     // command buffers the passes submitted
    std::vector<std::string> passes_run;       // in the order the executor ran them
    std::vector<std::string> passes_restored;  // in the order they were restored from the cache
    // The AOV layers asked for, of the output size (the source id of the
    // render size, which then equals it).
    std::optional<gpu::resources::TrackedTexture> albedo, normal, depth, source_id;
};

}  // namespace qv::terrain::frame_values
