#include "terrain/renderer/ridev_capture/capture_finish.hpp"

#include <string>
#include <utility>

#include "gpu/webgpu/sync.hpp"
#include "terrain/renderer/base/try_assign.hpp"
#include "terrain/renderer/scene/scene.hpp"

namespace qv::terrain::renderer {

namespace {

Error ridev_finish_error(std::string message) { return Error::render(message); }

terrain::globe_scene::SelectionFrame ridev_selection_frame(const RidevFrameCapture& frame,
                                            const std::vector<terrain::globe_scene::SelectedDraw>& draws) {
    return terrain::globe_scene::SelectionFrame{.provenance = frame.selection_provenance,
                                       .draws = draws,
                                       .indices = frame.indices,
                                       .vertex_count = frame.vertex_count,
                                       .topology_keys = frame.topology_keys,
                                       .uv_identities = frame.uv_identities};
}

}  // namespace

void mark_ridev_capture_submitted(TerrainScene& scene) {
    if (!scene.ridev_pending_capture) return;
    RidevPendingCapture& pending = *scene.ridev_pending_capture;
    std::vector<terrain::globe_scene::CaptureSubmission> submissions = capture_submissions(pending);
    terrain::globe_scene::mark_last_capture_submitted(submissions);
    for (std::size_t i = 0; i < submissions.size(); ++i) {
        pending.frames[i].submitted = submissions[i].submitted;
        pending.frames[i].submission_ordinal = submissions[i].ordinal;
    }
}

Result<std::vector<std::uint8_t>> map_ridev_readback(const gpu::Device& device,
                                                     const gpu::resources::TrackedBuffer& buffer) {
    gpu::poll(device, gpu::PollMode::UntilIdle);
    return gpu::map_read(device, buffer.buffer(), 0, buffer.size());
}

Result<std::vector<terrain::globe_scene::ProjectionSample>> read_ridev_projection(const gpu::Device& device,
                                                                         const RidevFrameCapture& frame) {
    auto bytes = map_ridev_readback(device, frame.readbacks.projection);
    if (!bytes) return unexpected(std::move(bytes).error());
    auto samples = terrain::globe_scene::decode_projection_samples(*bytes, frame.vertex_count);
    if (!samples) return unexpected(ridev_finish_error(samples.error()));
    return std::move(*samples);
}

Result<std::vector<terrain::globe_scene::SelectedDraw>> read_exact_selection(const gpu::Device& device,
                                                                    const RidevFrameCapture& frame) {
    auto bytes = map_ridev_readback(device, frame.readbacks.selection);
    if (!bytes) return unexpected(std::move(bytes).error());
    auto draws = terrain::globe_scene::decode_exact_selection(*bytes, frame.tile_capacity, frame.lod_count,
                                                     frame.draw_templates, frame.tile_ids);
    if (!draws) return unexpected(ridev_finish_error(draws.error()));
    return std::move(*draws);
}

Result<RidevFinishedCapture> finish_ridev_capture(TerrainScene& scene) {
    if (!scene.ridev_pending_capture)
        return unexpected(ridev_finish_error("RIDEV physical capture did not reach GPU submission"));
    RidevPendingCapture pending = std::move(*scene.ridev_pending_capture);
    scene.ridev_pending_capture.reset();
    const std::vector<terrain::globe_scene::CaptureSubmission> submissions = capture_submissions(pending);
    if (auto checked = terrain::globe_scene::check_capture_submissions(submissions); !checked)
        return unexpected(ridev_finish_error(checked.error()));
    gpu::poll(scene.device(), gpu::PollMode::UntilIdle);
    const std::vector<std::string> errors = pending.pop_validation_errors();
    if (!errors.empty()) {
        std::string joined;
        for (const std::string& e : errors) joined += (joined.empty() ? "" : "; ") + e;
        return unexpected(ridev_finish_error("RIDEV GPU validation failed: " + joined));
    }
    if (pending.frames.size() < 2) return unexpected(ridev_finish_error("missing second RIDEV capture frame"));
    RidevFinishedCapture finished{.a = std::move(pending.frames[0]), .b = std::move(pending.frames[1])};
    if (auto crossed = terrain::globe_scene::check_capture_reanchor(submissions[0], submissions[1]); !crossed)
        return unexpected(ridev_finish_error(crossed.error()));
    const gpu::Device& device = scene.device();
    QV_TRY_ASSIGN(projection_a, read_ridev_projection(device, finished.a));
    QV_TRY_ASSIGN(projection_b, read_ridev_projection(device, finished.b));
    QV_TRY_ASSIGN(selection_a, read_exact_selection(device, finished.a));
    QV_TRY_ASSIGN(selection_b, read_exact_selection(device, finished.b));
    finished.projection_a = std::move(projection_a);
    finished.projection_b = std::move(projection_b);
    finished.selection_a = std::move(selection_a);
    finished.selection_b = std::move(selection_b);
    auto selected = terrain::globe_scene::check_cross_frame_selection(ridev_selection_frame(finished.a, finished.selection_a),
                                                             ridev_selection_frame(finished.b, finished.selection_b));
    if (!selected) return unexpected(ridev_finish_error(selected.error()));
    finished.selected = std::move(*selected);
    return finished;
}

void abort_ridev_capture(TerrainScene& scene) {
    scene.ridev_capture_request.reset();
    std::optional<RidevPendingCapture> pending = std::exchange(scene.ridev_pending_capture, std::nullopt);
    if (!pending) return;
    gpu::poll(scene.device(), gpu::PollMode::UntilIdle);
    (void)pending->pop_validation_errors();
}

}  // namespace qv::terrain::renderer
