#include "terrain/globe_capture/probe_evidence.hpp"

#include <algorithm>
#include <string>

#include "terrain/globe_scene/crack_analysis.hpp"
#include "terrain/globe_scene/jitter_measurement.hpp"
#include "terrain/globe_scene/probe_debug_dumps.hpp"
#include "terrain/globe_scene/seam_boundaries.hpp"

namespace qv::terrain::globe_capture {

namespace {

Error probe_readback_error(const std::string& cause) {
    return Error::render("RIDEV physical metric readback failed: " + cause);
}

terrain::globe_scene::JitterFrame probe_jitter_frame(const RidevFrameCapture& frame,
                                            const std::vector<terrain::globe_scene::ProjectionSample>& samples) {
    return {samples, frame.vertices, frame.view_proj, frame.anchor_ecef, frame.local_to_ecef};
}

}  // namespace

Result<terrain::globe_scene::ProbeEvidence> measure_ridev_probe(const gpu::Device& device,
                                                       const RidevFinishedCapture& finished,
                                                       const std::filesystem::path& dump_folder) {
    const RidevFrameCapture& b = finished.b;
    auto jitter = terrain::globe_scene::measure_probe_jitter(probe_jitter_frame(finished.a, finished.projection_a),
                                                    probe_jitter_frame(b, finished.projection_b), finished.selected,
                                                    b.width, b.height);
    if (!jitter) return unexpected(probe_readback_error(jitter.error()));

    const terrain::globe_scene::SeamCaptureView seams{b.vertices, b.indices, b.uv_identities, b.anchor_ecef, b.local_to_ecef};
    auto pairs = terrain::globe_scene::selected_mating_boundaries(seams, finished.selection_b, finished.projection_b,
                                                         jitter->pixel_positions);
    if (!pairs) return unexpected(probe_readback_error(pairs.error()));

    auto depth = map_ridev_readback(device, b.readbacks.depth);
    if (!depth) return unexpected(probe_readback_error(depth.error().full_text()));
    auto coverage = map_ridev_readback(device, b.readbacks.coverage);
    if (!coverage) return unexpected(probe_readback_error(coverage.error().full_text()));
    const terrain::globe_scene::CrackImages images{*depth,           *coverage,           b.width,
                                          b.height,         b.depth_row_pitch,   b.coverage_row_pitch,
                                          b.clip_planes[0], b.clip_planes[1]};
    terrain::globe_scene::write_probe_debug_dumps(dump_folder, images);

    const double slope = b.terrain_span / static_cast<double>(std::max<std::uint32_t>(std::min(b.width, b.height), 1));
    auto cracks = terrain::globe_scene::analyze_paired_cracks(images, slope, *pairs);
    if (!cracks) return unexpected(probe_readback_error(cracks.error()));
    return terrain::globe_scene::ProbeEvidence{jitter->production_max,   jitter->naive_max,         jitter->accepted,
                                      cracks->crack_pixels,     cracks->boundary_samples,  cracks->depth_variance};
}

}  // namespace qv::terrain::globe_capture
