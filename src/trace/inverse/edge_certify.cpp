/*
 * Certifies one selected shadow-boundary draw on the host and projects the resulting events for
 * the solver. A GPU audit record is first decoded into provenance, which supplies the camera and
 * light direction; certification then cuts one axis-aligned slice through the height field and
 * passes its events to the projection. The provenance must belong to the same draw, so its camera
 * is compared with the draw's pixel before any slice is built. Each refusal becomes a Render error
 * that names its stage.
 */
#include "trace/inverse/edge_certify.hpp"

#include <string>
#include <vector>

#include "foundation/memory/ledger.hpp"
#include "foundation/util/number_text.hpp"
#include "trace/geometry_cert/scene_slice.hpp"

namespace qv::trace::inverse {

namespace gc = ::qv::trace::geometry_cert;

namespace {

::qv::Unexpected<Error> edge_refusal(std::string_view prefix, gc::Uncertifiable kind) {
    // The prefix brings its own trailing colon and space.
    return unexpected(Error::render(std::string(prefix) + std::string(gc::uncertifiable_name(kind))));
}

// A refused slice named, with what the caller can do about it: a camera
// that sees ground hidden behind a crest cannot be certified, and any
// refusal goes away without the shadow-boundary term.
::qv::Unexpected<Error> slice_refusal(const EdgeDraw& draw, gc::Uncertifiable kind) {
    std::string text = "inverse shadow-boundary certificate rejected: " + std::string(gc::uncertifiable_name(kind));
    // Axis 0 runs along x with z held at draw.c; any other axis value is worded as a slice along z
    // with x held there.
    text += draw.axis == 0 ? " (the slice along x at z = " : " (the slice along z at x = ";
    text += foundation::util::plain_number(draw.c) + "); ";
    if (kind == gc::Uncertifiable::Camera)
        text += "the camera sees ground that a crest hides: use a camera looking down more steeply than the "
                "steepest slope, or pass edge_term=False";
    else
        text += "pass edge_term=False to solve without the shadow-boundary term";
    return unexpected(Error::render(text));
}

}  // namespace

// Replicas count from zero: with 4 replicates, 0 to 3 pass and 4 is refused, and with none every
// draw is refused.
Result<void> check_edge_replicate(const EdgeDraw& draw, std::uint64_t replicates) {
    if (draw.replicate >= replicates) return unexpected(Error::render("inverse edge selected replica is unavailable"));
    return {};
}

Result<gc::EdgeProvenance> edge_provenance_from_probe(std::span<const std::uint8_t> audit_bytes) {
    auto records = gc::decode_gpu_audit_bytes(audit_bytes);
    if (!records) return edge_refusal("inverse edge provenance decode rejected: ", records.error());
    // One draw is replayed, so an empty buffer or a second record means the audit can't be matched
    // to it; this also guards the [0] below.
    if (records->size() != 1)
        return unexpected(Error::render("inverse edge provenance replay did not write exactly one audit"));
    auto provenance = gc::gpu_edge_provenance((*records)[0]);
    if (!provenance) return edge_refusal("inverse edge provenance replay rejected: ", provenance.error());
    return *provenance;
}

Result<EdgeCertification> certify_edge_draw(const EdgeDraw& draw, const gc::EdgeProvenance& provenance,
                                            const EdgeSceneInput& scene) {
    // Widened before multiplying, so large grids do not wrap in 32 bits.
    const std::uint64_t count = static_cast<std::uint64_t>(scene.dem_w) * scene.dem_h;
    if (scene.heights.size() != count) return unexpected(Error::render("inverse edge height field does not match its size"));
    // Held until the events are projected.
    auto booking = ::qv::foundation::memory::tracked_host_allocation(8 * count, "inverse-edge-dem-certificate");
    // The booking covers 8 bytes per height as a double, 80000 for a 100 x 100 grid, and a refusal
    // returns before the vector is allocated.
    QV_TRY(booking);
    // The heights as the kernels form them: an f32 product, then widened.
    std::vector<double> heights(count);
    // Widening before the product would keep bits that single precision rounds away, and the
    // certificate would then describe a slightly different terrain.
    for (std::uint64_t i = 0; i < count; ++i)
        heights[i] = static_cast<double>(scene.heights[i] * scene.exaggeration);

    const gc::Camera& camera = provenance.camera;
    // Pixels are numbered row by row: at width 640, pixel 1285 is column 5 of row 2. The
    // zero-width test comes first because the remainder and division need a non-zero width.
    if (scene.width == 0 || camera.width != scene.width || camera.height != scene.height ||
        camera.px != draw.pixel % scene.width || camera.py != draw.pixel / scene.width)
        return unexpected(Error::render("inverse edge preflight camera provenance did not match the selected draw"));

    gc::SceneSlice slice;
    slice.dem.heights = heights;
    slice.dem.cols = scene.dem_w;
    slice.dem.rows = scene.dem_h;
    slice.dem.x0 = edge_grid_origin(scene.dem_w, scene.spacing[0]);
    slice.dem.z0 = edge_grid_origin(scene.dem_h, scene.spacing[1]);
    slice.dem.dx = scene.spacing[0];
    slice.dem.dz = scene.spacing[1];
    // Read together with axis_flag: the same number is a z for axis 0 and an x otherwise.
    slice.line_coord = draw.c;
    slice.sun_dir = {provenance.omega[0], provenance.omega[1], provenance.omega[2]};
    slice.camera = camera;
    slice.t_min = gc::kCertifiedTMin;
    slice.t_max = gc::kCertifiedTMax;
    slice.normal_offset = gc::kCertifiedNormalOffset;
    slice.axis_flag = draw.axis;
    auto events = gc::certify_scene_slice(slice);
    // A slice failure gets the longer message because the caller can act on it by moving the
    // camera or dropping the edge term.
    if (!events) return slice_refusal(draw, events.error());

    // The totals come from the scene and the selected frame and sample from the draw; the camera
    // is the one already matched to the draw's pixel.
    gc::EdgeProjectionInput input;
    input.camera = camera;
    input.width = scene.width;
    input.height = scene.height;
    input.replicates = scene.replicates;
    input.frames = scene.frames;
    input.spp = scene.spp;
    input.frame = draw.frame;
    input.sample = draw.sample;
    auto projected = gc::project_certified_events(*events, input);
    if (!projected) return edge_refusal("inverse event projection rejected: ", projected.error());
    EdgeCertification out;
    out.projected = std::move(*projected);
    return out;
}

}  // namespace qv::trace::inverse
