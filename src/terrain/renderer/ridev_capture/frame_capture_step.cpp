#include "terrain/renderer/ridev_capture/frame_capture_step.hpp"

#include <optional>
#include <utility>

#include "terrain/renderer/base/try_assign.hpp"
#include "terrain/renderer/ridev_capture/encode_capture.hpp"

namespace qv::terrain::renderer {

Result<void> record_ridev_capture_step(FrameRun& frame, const gpu::CommandEncoder& encoder,
                                       const gpu::BindGroup& group0) {
    TerrainScene& scene = frame.scene;
    std::optional<RidevCaptureRequest> request = std::exchange(scene.ridev_capture_request, std::nullopt);
    if (!request) return {};
    const RenderTargets& targets = frame.targets;
    if (targets.sample_count != 1)
        return unexpected(Error::render("RIDEV physical depth capture requires msaa_samples=1"));
    if (!targets.coverage) return unexpected(Error::render("RIDEV coverage texture was not allocated"));
    if (!frame.pending_lod_selection)
        return unexpected(Error::render("RIDEV capture requires an exact submitted indirect LOD selection"));
    QV_TRY_ASSIGN(geometry, ridev_submitted_geometry(scene));
    const RidevCaptureFrame captured{.depth = &targets.depth.texture->texture(),
                                     .coverage = &targets.coverage->texture->texture(),
                                     .width = targets.internal_width,
                                     .height = targets.internal_height,
                                     .selection_provenance = frame.pending_lod_selection->provenance};
    QV_TRY_ASSIGN(pending, encode_ridev_capture(scene, encoder, geometry, captured, frame.params(), *request,
                                                       scene.main_layout, group0));
    scene.ridev_pending_capture = std::move(pending);
    return {};
}

}  // namespace qv::terrain::renderer
