// What the terrain scene keeps of the globe descent's measurement capture: the request the
// physical probe sets before a frame, the frames captured so far with every
// GPU object they read back from, and the device error scopes the captures
// left open until the probe finishes or aborts.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/webgpu/sync.hpp"
#include "terrain/clipmap/vertex.hpp"
#include "terrain/globe_scene/capture_records.hpp"
#include "terrain/globe_scene/exact_selection.hpp"
#include "terrain/frame_values/shared_resources.hpp"
#include "terrain/clipmap/lod_records.hpp"

namespace qv::terrain::globe_capture {

// Set on the scene by the probe before the frame it wants captured.
struct RidevCaptureRequest {
    // Columns east, north, up of the globe frame's anchor (then (0, 0, 0, 1)),
    // column-major: local directions to ECEF.
    terrain::globe_scene::Mat4d local_to_ecef{};
    std::array<double, 3> anchor_ecef{};
    // Where the frame is meant to be seen from, in ECEF metres.
    std::array<double, 3> camera_ecef{};
};

// The host-readable buffers one captured frame copies into.
struct RidevCaptureReadbacks {
    gpu::resources::TrackedBuffer projection;
    gpu::resources::TrackedBuffer depth;
    gpu::resources::TrackedBuffer coverage;
    gpu::resources::TrackedBuffer selection;
};

struct RidevFrameCapture {
    // Submitted vertices, submitted indices, projection output, uniforms:
    // only the GPU reads them, but they must live until the work is done.
    std::vector<gpu::resources::TrackedBuffer> retained_buffers;
    // The six empty groups, then the probe's group.
    std::vector<gpu::BindGroup> retained_bind_groups;
    // The clipmap's morph targets the probe resolves with, as drawn.
    frame_values::SharedBuffer retained_morph_targets;
    std::vector<terrain::globe_scene::TopologyKey> topology_keys;
    std::vector<std::array<double, 2>> uv_identities;
    std::vector<terrain::clipmap::ClipmapVertex> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<terrain::clipmap::IndirectDrawTemplate> draw_templates;  // tile x lod_count + lod
    // The record id of each selector input slot (what the selection's
    // records name their tile by).
    std::vector<std::uint32_t> tile_ids;
    RidevCaptureReadbacks readbacks;
    gpu::ComputePipeline probe_pipeline;
    std::uint32_t vertex_count = 0;
    terrain::globe_scene::Mat4d view_proj{};
    std::array<double, 3> anchor_ecef{};
    terrain::globe_scene::Mat4d local_to_ecef{};
    std::array<double, 2> clip_planes{};
    double terrain_span = 0.0;
    std::uint64_t selection_provenance = 0;
    std::uint64_t submission_ordinal = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth_row_pitch = 0;
    std::uint32_t coverage_row_pitch = 0;
    std::uint32_t lod_count = 0;
    std::uint32_t tile_capacity = 0;
    bool submitted = false;
};

// Up to two captured frames and the error scopes their encodes opened. Each
// scope catches what goes wrong on the rendering thread from its encode
// until the capture is finished or dropped; it must go before the device.
class RidevPendingCapture {
public:
    RidevPendingCapture() { frames.reserve(2); }
    RidevPendingCapture(RidevPendingCapture&&) noexcept = default;
    RidevPendingCapture& operator=(RidevPendingCapture&&) noexcept = default;

    std::vector<RidevFrameCapture> frames;

    std::uint32_t open_validation_scopes() const noexcept { return static_cast<std::uint32_t>(scopes_.size()); }
    void keep_open_scope(std::unique_ptr<gpu::ValidationScope> scope) { scopes_.push_back(std::move(scope)); }

    // Closes every open scope, the most recent first: one text for each
    // error one caught ("Out of Memory" when the device ran out of memory),
    // in closing order.
    std::vector<std::string> pop_validation_errors();

private:
    std::vector<std::unique_ptr<gpu::ValidationScope>> scopes_;
};

// The submission bookkeeping of the frames (ordinal, flag, anchor).
std::vector<terrain::globe_scene::CaptureSubmission> capture_submissions(const RidevPendingCapture& pending);

}  // namespace qv::terrain::globe_capture
