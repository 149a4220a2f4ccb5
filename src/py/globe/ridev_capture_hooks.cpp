// Test-build hooks of the measurement capture, which the physical probe
// drives in the finished product: one captured terrain frame with what it
// read back, the two-frame finish, and abort. A release module has none.
#include <pybind11/numpy.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory/ledger.hpp"
#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/exceptions.hpp"
#include "py/terrain/terrain_render_methods.hpp"
#include "terrain/globe_scene/exact_selection.hpp"
#include "terrain/renderer/globe_capture.hpp"
#include "terrain/renderer/renderer.hpp"
#include "terrain/renderer/scene_interface.hpp"

namespace qv::py::globe {

namespace {

namespace pyb = pybind11;

#ifdef QUARVEX_TEST_HOOKS

// A 4 x 4 matrix given by rows (m[r][c]) into column-major storage.
qv::terrain::globe_scene::Mat4d ridev_hook_matrix(const pyb::handle& value) {
    // The 4 is the expected number of rows, and the loop reads rows[0] to rows[3] relying on it.
    // The length of each row is checked separately, inside the loop.
    const std::vector<pyb::object> rows = sequence_argument(value, "local_to_ecef", 4);
    qv::terrain::globe_scene::Mat4d m{};
    for (std::size_t r = 0; r < 4; ++r) {
        const std::vector<double> row = double_list_argument(rows[r], "local_to_ecef");
        // Checked before the copy, since row[c] is read without a bounds check of its own. A row
        // of 3 or 5 values ends the call, and no partly filled matrix is returned.
        if (row.size() != 4) raise_exception(PyExc_ValueError, "local_to_ecef must be a 4 x 4 matrix");
        // The value given as m[r][c] lands at index 4 * c + r: row 1, column 3 goes to element 13.
        // Swapping r and c here would silently transpose the matrix.
        for (std::size_t c = 0; c < 4; ++c) m[4 * c + r] = row[c];
    }
    return m;
}

// The inverse of ridev_hook_matrix: it uses the same 4 * c + r index, so element 13 comes back at
// row 1, column 3, and Python sees matrices in the form in which it passes them.
pyb::array_t<double> ridev_hook_rows(const qv::terrain::globe_scene::Mat4d& m) {
    pyb::array_t<double> out({4, 4});
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out.mutable_at(r, c) = m[4 * c + r];
    return out;
}

// Because this never returns, callers can dereference a result right after the failed case without
// an else branch.
[[noreturn]] void raise_ridev_hook_error(const Error& error) { raise_exception(PyExc_RuntimeError, error.message()); }

// The ledger's label, size and host visibility of one of the frame's buffers.
pyb::tuple ridev_hook_booking(const gpu::resources::TrackedBuffer& buffer) {
    // The lookup goes by booking id and may find nothing. The tuple is still built then, with a
    // default label and host_visible false, while the size comes from the buffer itself and not
    // from the ledger.
    const auto entry = foundation::memory::AllocationLedger::global().entry(buffer.booking().id());
    const std::string label = entry ? entry->label : std::string();
    return pyb::make_tuple(label, buffer.size(), entry ? entry->host_visible : false);
}

// Image rows of a readback with `pitch` bytes a row, `texel` bytes a pixel.
std::vector<std::uint8_t> ridev_hook_tight_rows(const std::vector<std::uint8_t>& bytes, std::uint32_t width,
                                                std::uint32_t height, std::uint32_t pitch, std::uint32_t texel) {
    // Widening to size_t before multiplying keeps the product out of 32-bit arithmetic. With width
    // 3, height 2, texel 4 and pitch 256 the result is 24 bytes: row 1 is copied from byte 256 to
    // byte 12. The source must hold at least (height - 1) * pitch + width * texel bytes, here 268.
    std::vector<std::uint8_t> rows(std::size_t{width} * height * texel);
    for (std::uint32_t y = 0; y < height; ++y)
        std::memcpy(rows.data() + std::size_t{y} * width * texel, bytes.data() + std::size_t{y} * pitch,
                    std::size_t{width} * texel);
    return rows;
}

// Describes the last pending frame and leaves the pending capture in place, so it can still be
// finished or aborted afterwards. Any failed readback raises, and the partly filled dict is
// dropped.
pyb::dict ridev_hook_summary(qv::terrain::renderer::TerrainScene& scene, pyb::object frame_object) {
    const auto& captured = qv::terrain::renderer::ridev_pending_capture(scene);
    // Both cases must be ruled out before the lines below: the dereference needs a capture to be
    // present, and back() needs at least one frame.
    if (!captured || captured->frames.empty())
        raise_exception(PyExc_RuntimeError, "the frame recorded no measurement capture");
    const qv::terrain::renderer::RidevPendingCapture& pending = *captured;
    const qv::terrain::renderer::RidevFrameCapture& f = pending.frames.back();
    const gpu::Device& device = qv::terrain::renderer::scene_device(scene);

    pyb::dict out;
    out["frame"] = std::move(frame_object);
    // This count and the open validation scopes belong to the whole pending capture; the entries
    // after them belong to the last frame alone.
    out["frame_count"] = pending.frames.size();
    out["open_validation_scopes"] = pending.open_validation_scopes();
    out["vertex_count"] = f.vertex_count;
    out["index_count"] = f.indices.size();
    out["viewport"] = pyb::make_tuple(f.width, f.height);
    out["depth_row_pitch"] = f.depth_row_pitch;
    out["coverage_row_pitch"] = f.coverage_row_pitch;
    out["tile_capacity"] = f.tile_capacity;
    out["lod_count"] = f.lod_count;
    out["submitted"] = f.submitted;
    out["submission_ordinal"] = f.submission_ordinal;
    out["selection_provenance"] = f.selection_provenance;
    out["view_proj"] = ridev_hook_rows(f.view_proj);
    out["absolute_view_proj"] =
        ridev_hook_rows(qv::terrain::globe_scene::absolute_view_proj(f.view_proj, f.local_to_ecef, f.anchor_ecef));
    pyb::list buffers;
    // Retained buffers come first, then the four readbacks in the fixed order projection, depth,
    // coverage, selection. With 5 retained buffers the list has 9 entries and depth is at index 6.
    for (const gpu::resources::TrackedBuffer& b : f.retained_buffers) buffers.append(ridev_hook_booking(b));
    for (const gpu::resources::TrackedBuffer* b : {&f.readbacks.projection, &f.readbacks.depth, &f.readbacks.coverage,
                                              &f.readbacks.selection})
        buffers.append(ridev_hook_booking(*b));
    out["buffers"] = buffers;

    // The draws are read once and used twice: listed for Python, and passed on below to work out
    // which vertices they reach.
    auto draws = qv::terrain::renderer::read_exact_selection(device, f);
    if (!draws) raise_ridev_hook_error(draws.error());
    pyb::list selection;
    for (const auto& d : *draws)
        selection.append(pyb::make_tuple(d.tile, d.lod, d.first_index, d.index_count, d.base_vertex));
    out["selection"] = selection;
    auto selected = qv::terrain::globe_scene::exact_selected_vertex_indices(f.indices, f.vertex_count, *draws);
    // This error goes to raise_exception as it is, whereas ridev_hook_error takes an Error and
    // asks it for its message.
    if (!selected) raise_exception(PyExc_RuntimeError, selected.error());
    pyb::list selected_vertices;
    for (const std::uint32_t v : *selected) selected_vertices.append(v);
    out["selected_vertices"] = selected_vertices;
    pyb::list skirts;
    // A negative first morph value marks a skirt vertex; zero does not. The list has one flag per
    // vertex, in vertex order.
    for (const qv::terrain::clipmap::ClipmapVertex& v : f.vertices) skirts.append(v.morph_data[0] < 0.0f);
    out["vertex_skirts"] = skirts;

    auto samples = qv::terrain::renderer::read_ridev_projection(device, f);
    if (!samples) raise_ridev_hook_error(samples.error());
    const auto n = static_cast<pyb::ssize_t>(samples->size());
    pyb::array_t<double> projection({n, pyb::ssize_t{8}});
    pyb::array_t<double> resolved({n, pyb::ssize_t{3}});
    for (pyb::ssize_t i = 0; i < n; ++i) {
        const qv::terrain::globe_scene::ProjectionSample& s = (*samples)[static_cast<std::size_t>(i)];
        // One row per sample: columns 0-1 production NDC, 2-3 naive NDC, 4 clip w, 5 depth, 6 the
        // skirt flag, 7 whether clip w is non-zero. The flags are stored as 1.0 or 0.0 because the
        // array has a single element type. Readers depend on this order.
        const std::array<double, 8> row{s.production_ndc[0], s.production_ndc[1], s.naive_ndc[0], s.naive_ndc[1],
                                        s.production_clip_w, s.production_depth, s.skirt ? 1.0 : 0.0,
                                        s.production_clip_w != 0.0f ? 1.0 : 0.0};
        for (pyb::ssize_t k = 0; k < 8; ++k) projection.mutable_at(i, k) = row[static_cast<std::size_t>(k)];
        for (pyb::ssize_t k = 0; k < 3; ++k) resolved.mutable_at(i, k) = s.resolved_local[static_cast<std::size_t>(k)];
    }
    out["projection"] = projection;
    out["resolved_local"] = resolved;

    auto depth_bytes = qv::terrain::renderer::map_ridev_readback(device, f.readbacks.depth);
    if (!depth_bytes) raise_ridev_hook_error(depth_bytes.error());
    // Each depth pixel is one 4-byte float. At width 100 and a pitch of 512, 400 bytes of each row
    // are kept and 112 bytes of padding are dropped.
    const std::vector<std::uint8_t> depth =
        ridev_hook_tight_rows(*depth_bytes, f.width, f.height, f.depth_row_pitch, 4);
    // Height comes first, so that the array's row-major layout matches the tightly packed image
    // rows.
    const auto rows = static_cast<pyb::ssize_t>(f.height), columns = static_cast<pyb::ssize_t>(f.width);
    pyb::array_t<float> depth_image({rows, columns});
    // One copy is enough because the padding is already gone: the new array is contiguous and
    // holds height * width * 4 bytes, exactly depth.size().
    std::memcpy(depth_image.mutable_data(), depth.data(), depth.size());
    out["depth"] = depth_image;
    auto coverage_bytes = qv::terrain::renderer::map_ridev_readback(device, f.readbacks.coverage);
    if (!coverage_bytes) raise_ridev_hook_error(coverage_bytes.error());
    // Coverage has one byte a pixel and its own row pitch, which need not equal that of depth.
    const std::vector<std::uint8_t> coverage =
        ridev_hook_tight_rows(*coverage_bytes, f.width, f.height, f.coverage_row_pitch, 1);
    pyb::array_t<std::uint8_t> coverage_image({rows, columns});
    std::memcpy(coverage_image.mutable_data(), coverage.data(), coverage.size());
    out["coverage"] = coverage_image;
    return out;
}

// Sets a capture request and renders one terrain frame with it. A frame that
// fails leaves no request behind for the next one.
pyb::dict ridev_capture_for_test(const pyb::object& renderer_object, const pyb::object& material_set,
                                 const pyb::object& env_maps, const pyb::object& params, const pyb::object& heightmap,
                                 const pyb::object& local_to_ecef, const pyb::object& anchor_ecef,
                                 const pyb::object& camera_ecef) {
    auto& renderer = renderer_object.cast<qv::terrain::renderer::TerrainRenderer&>();
    qv::terrain::renderer::TerrainScene& scene = renderer.scene();
    // The three arguments are converted before the request is made, so a malformed matrix or
    // vector raises without leaving a request on the scene. The request must precede the render
    // that is to serve it.
    qv::terrain::renderer::request_ridev_capture(
        scene, qv::terrain::renderer::RidevCaptureRequest{ridev_hook_matrix(local_to_ecef),
                                                           double3_argument(anchor_ecef, "anchor_ecef"),
                                                           double3_argument(camera_ecef, "camera_ecef")});
    // Declared outside the try block because the summary needs it afterwards.
    pyb::object frame;
    try {
        frame = terrain::render_terrain_pbr_pom(renderer, material_set, env_maps, params, heightmap, pyb::none(),
                                                pyb::none(), pyb::float_(0.0), pyb::none(), pyb::none());
    } catch (...) {
        // Catches Python errors as well as C++ exceptions, withdraws the request, then rethrows
        // the same exception so that the caller sees the original cause.
        qv::terrain::renderer::cancel_ridev_capture_request(scene);
        throw;
    }
    // Outside the try block: an error while summarising reaches Python without the request being
    // cancelled here.
    return ridev_hook_summary(scene, std::move(frame));
}

// The two-frame finish with its cross-frame checks: the number of vertices
// both frames selected.
std::size_t ridev_finish_for_test(const pyb::object& renderer_object) {
    auto& renderer = renderer_object.cast<qv::terrain::renderer::TerrainRenderer&>();
    // Works on the frames that earlier captures left pending on this scene, so the captures have
    // to come first.
    auto finished = qv::terrain::renderer::finish_ridev_capture(renderer.scene());
    if (!finished) raise_ridev_hook_error(finished.error());
    return finished->selected.size();
}

// The two-frame finish, then what the probe measures of it, as a dict of
// the six evidence values; debug dumps go to the current directory.
pyb::dict ridev_probe_evidence_for_test(const pyb::object& renderer_object) {
    auto& renderer = renderer_object.cast<qv::terrain::renderer::TerrainRenderer&>();
    // Runs the finish itself and measures that result, so it takes the place of
    // ridev_finish_for_test for a pair of frames and does not follow it.
    auto finished = qv::terrain::renderer::finish_ridev_capture(renderer.scene());
    if (!finished) raise_ridev_hook_error(finished.error());
    auto evidence = qv::terrain::renderer::measure_ridev_probe(
        qv::terrain::renderer::scene_device(renderer.scene()), *finished, ".");
    if (!evidence) raise_ridev_hook_error(evidence.error());
    pyb::dict out;
    out["max_vertex_jitter_px"] = evidence->max_vertex_jitter_px;
    out["naive_max_vertex_jitter_px"] = evidence->naive_max_vertex_jitter_px;
    out["jitter_sample_count"] = evidence->jitter_sample_count;
    out["lod_crack_pixels"] = evidence->lod_crack_pixels;
    out["crack_boundary_samples"] = evidence->crack_boundary_samples;
    out["crack_depth_variance"] = evidence->crack_depth_variance;
    return out;
}

// What the abort dropped, (request present, pending frames), after checking
// that it left neither.
pyb::tuple ridev_abort_for_test(const pyb::object& renderer_object) {
    auto& renderer = renderer_object.cast<qv::terrain::renderer::TerrainRenderer&>();
    const qv::terrain::renderer::TerrainScene& scene = renderer.scene();
    // Held by reference and not copied, because the check after the abort has to see the scene's
    // state at that time.
    const auto& pending = qv::terrain::renderer::ridev_pending_capture(scene);
    // Taken before the abort, as Python values that later changes to the scene cannot alter. No
    // request and one pending frame give (False, 1); no pending capture counts as 0 frames.
    const pyb::tuple before = pyb::make_tuple(qv::terrain::renderer::ridev_capture_requested(scene),
                                              pending ? pending->frames.size() : std::size_t{0});
    renderer.abort_ridev_physical_capture();
    // Tests whether a pending capture is present, not its frame count, so one left behind with no
    // frames also raises.
    if (qv::terrain::renderer::ridev_capture_requested(scene) || pending)
        raise_exception(PyExc_RuntimeError, "the abort left a capture request or a pending capture");
    return before;
}

#endif

}  // namespace

// Defined in both kinds of build, so the code that fills the catalog can call it unconditionally;
// without the test hooks it adds nothing.
void contribute_ridev_capture_hooks(BindingCatalog& catalog) {
#ifdef QUARVEX_TEST_HOOKS
    // The pyb::arg names must follow the order of the function's parameters, as they are what
    // Python keyword arguments bind to; the text before them lists the same names.
    add_function(catalog, "_ridev_capture_for_test",
                 "renderer, material_set, env_maps, params, heightmap, local_to_ecef, anchor_ecef, camera_ecef",
                 &ridev_capture_for_test, pyb::arg("renderer"), pyb::arg("material_set"), pyb::arg("env_maps"),
                 pyb::arg("params"), pyb::arg("heightmap"), pyb::arg("local_to_ecef"), pyb::arg("anchor_ecef"),
                 pyb::arg("camera_ecef"));
    add_function(catalog, "_ridev_probe_evidence_for_test", "renderer", &ridev_probe_evidence_for_test,
                 pyb::arg("renderer"));
    add_function(catalog, "_ridev_finish_for_test", "renderer", &ridev_finish_for_test, pyb::arg("renderer"));
    add_function(catalog, "_ridev_abort_for_test", "renderer", &ridev_abort_for_test, pyb::arg("renderer"));
#else
    (void)catalog;
#endif
}

}  // namespace qv::py::globe
