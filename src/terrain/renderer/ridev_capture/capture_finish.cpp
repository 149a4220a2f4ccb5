#include "terrain/renderer/ridev_capture/capture_finish.hpp"

#include <vector>

#include "terrain/globe_scene/capture_records.hpp"
#include "terrain/renderer/scene/scene.hpp"

namespace qv::terrain::renderer {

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

}  // namespace qv::terrain::renderer
