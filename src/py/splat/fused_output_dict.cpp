/*
 * Empties one render result into a Python dictionary: planes are moved into NumPy arrays, then the
 * counters are copied and the paging record is converted by paging_dict. The output is consumed,
 * so its planes must not be read afterwards.
 */
#include "py/splat/fused_output_dict.hpp"

#include <utility>

#include "py/splat/fused_call_keywords.hpp"
#include "py/splat/paging_dict.hpp"

namespace qv::py::splat {

namespace pyb = pybind11;

pyb::dict fused_output_dict(trace::hybrid::FusedRenderOutput&& output) {
    const pyb::ssize_t h = output.height, w = output.width;
    trace::hybrid::FusedPlanes& p = output.planes;
    // Read before any plane is moved out, because hit_kind is itself moved below. This one plane
    // decides for the whole auxiliary group: when it is filled, the others are expected to be
    // filled too, and an empty one in a non-empty image fails the reshape.
    const bool aovs = !p.hit_kind.empty();
    pyb::dict out;
    out["rgba"] = fused_output_array(std::move(p.rgba), {h, w, 4});
    out["radiance"] = fused_output_array(std::move(p.radiance), {h, w, 3});
    out["aovs"] = aovs;
    if (aovs) {
        // These keys are absent, not None, when the planes were not made, so a reader should test
        // "aovs" first.
        out["albedo"] = fused_output_array(std::move(p.albedo), {h, w, 3});
        out["normal"] = fused_output_array(std::move(p.normal), {h, w, 3});
        out["direct"] = fused_output_array(std::move(p.direct), {h, w, 3});
        out["position"] = fused_output_array(std::move(p.position), {h, w, 3});
        out["transmittance"] = fused_output_array(std::move(p.transmittance), {h, w, 4});
        out["depth"] = fused_output_array(std::move(p.depth), {h, w});
        out["sun_cosine"] = fused_output_array(std::move(p.sun_cosine), {h, w});
        out["self_bias"] = fused_output_array(std::move(p.self_bias), {h, w});
        out["reservoir_visibility"] = fused_output_array(std::move(p.reservoir_visibility), {h, w});
        out["hit_kind"] = fused_output_array(std::move(p.hit_kind), {h, w});
    }
    // From here on the entries do not depend on the auxiliary planes and are set for every render.
    out["tiles"] = output.tiles;
    out["frames"] = output.frames;
    out["restarts"] = output.restarts;
    out["stale_frames"] = output.stale_frames;
    out["variance"] = output.variance;
    out["logical_primitives"] = output.logical_primitives;
    out["page_count"] = output.page_count;
    out["tlas_node_count"] = output.tlas_node_count;
    out["terrain_bytes"] = output.terrain_bytes;
    out["terrain_minmax_f16"] = output.terrain_minmax_f16;
    out["reservoir_valid_count"] = output.reservoir_valid_count;
    out["paging"] = paging_dict(output.paging);
    out["peak_host_visible_bytes"] = output.peak_host_visible_bytes;
    out["peak_device_local_bytes"] = output.peak_device_local_bytes;
    out["peak_total_bytes"] = output.peak_total_bytes;
    out["tracker_peak_host_visible_bytes"] = output.tracker_peak_host_visible_bytes;
    out["tracker_limit_bytes"] = output.tracker_limit_bytes;
    return out;
}

}  // namespace qv::py::splat
