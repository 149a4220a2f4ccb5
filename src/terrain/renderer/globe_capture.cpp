#include "terrain/renderer/globe_capture.hpp"

#include <string>
#include <utility>
#include <vector>

#include "gpu/webgpu/sync.hpp"
#include "terrain/globe_scene/capture_records.hpp"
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

bool ridev_capture_requested(const TerrainScene& scene) noexcept { return scene.ridev_capture_request.has_value(); }
void request_ridev_capture(TerrainScene& scene, const RidevCaptureRequest& request) {
    scene.ridev_capture_request = request;
}
void cancel_ridev_capture_request(TerrainScene& scene) noexcept { scene.ridev_capture_request.reset(); }
const std::optional<RidevPendingCapture>& ridev_pending_capture(const TerrainScene& scene) noexcept {
    return scene.ridev_pending_capture;
}
std::optional<float> ridev_ring_gate(const TerrainScene& scene) noexcept { return scene.ridev_ring_gate; }
void set_ridev_ring_gate(TerrainScene& scene, std::optional<float> gate) noexcept { scene.ridev_ring_gate = gate; }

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
    auto selected = terrain::globe_scene::check_cross_frame_selection(
        ridev_selection_frame(finished.a, finished.selection_a), ridev_selection_frame(finished.b, finished.selection_b));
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
