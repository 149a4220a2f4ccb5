/*
 * Allocates a view's image planes, gathers finished tiles into them and judges the result, first
 * per view and then for the whole sequence. Adding a tile copies its pixels and folds its counters
 * into the output, and the reservoir check then reads those gathered sums, so it belongs after the
 * last tile. The byte count behind the memory check mirrors the allocation plane by plane, so the
 * two must change together when a plane is added. The sequence's memory figures come last, once
 * all outputs exist.
 */
#include "trace/hybrid/fused_render_output.hpp"

#include <cerrno>
#include <cmath>
#include <span>
#include <string>

#include "foundation/memory/saturating.hpp"
#include "repro/certificate/capture.hpp"

namespace qv::trace::hybrid::render_fused {

namespace {

template <class T>
void fused_blit_plane(std::vector<T>& image, const std::vector<T>& tile, std::uint32_t channels,
                      std::uint32_t image_width, const TileRect& rect) {
    blit_rows(std::span<T>(image), std::span<const T>(tile), channels, image_width, rect);
}

// A NaN channel compares false and so counts as not positive.
bool fused_any_positive(const std::array<float, 3>& v) noexcept { return v[0] > 0.0f || v[1] > 0.0f || v[2] > 0.0f; }

}  // namespace

FusedPlanes fused_image_planes(std::uint32_t width, std::uint32_t height, bool aovs) {
    // Widened before multiplying: 65536 by 65536 pixels would wrap to 0 in 32 bits.
    const std::size_t n = std::size_t{width} * height;
    FusedPlanes p;
    p.rgba.assign(4 * n, 0);
    p.radiance.assign(3 * n, 0.0f);
    // Leaving here keeps the ten auxiliary vectors empty, which later code takes as not requested.
    if (!aovs) return p;
    p.albedo.assign(3 * n, 0.0f);
    p.normal.assign(3 * n, 0.0f);
    p.depth.assign(n, 0.0f);
    p.direct.assign(3 * n, 0.0f);
    p.transmittance.assign(4 * n, 0.0f);
    p.hit_kind.assign(n, 0);
    p.sun_cosine.assign(n, 0.0f);
    p.self_bias.assign(n, 0.0f);
    p.position.assign(3 * n, 0.0f);
    p.reservoir_visibility.assign(n, 0.0f);
    return p;
}

// Must list the same planes and element sizes as fused_image_planes. A pixel costs 4 + 12 = 16
// bytes, or 97 with the 81 auxiliary ones: 1920 by 1080 takes 33,177,600 bytes without them and
// 201,139,200 with them.
std::uint64_t fused_plane_bytes(std::uint32_t width, std::uint32_t height, bool aovs) noexcept {
    // Colour and radiance always; albedo, normal, depth, direct,
    // transmittance, hit kind, sun cosine, self bias, position and
    // reservoir visibility with the auxiliary planes.
    const std::uint64_t per_pixel = 4 + 12 + (aovs ? 12 + 12 + 4 + 12 + 16 + 1 + 4 + 4 + 12 + 4 : 0);
    return foundation::memory::saturating_mul(foundation::memory::saturating_mul(width, height), per_pixel);
}

Result<void> check_fused_plane_headroom(std::span<const FusedRenderDesc> views,
                                        std::optional<std::uint64_t> obtainable) {
    std::uint64_t bytes = 0;
    for (const FusedRenderDesc& view : views)
        bytes = foundation::memory::saturating_add(bytes, fused_plane_bytes(view.width, view.height, view.aovs));
    // An unknown limit lets any size pass, and planes that need exactly what is obtainable are
    // accepted.
    if (!obtainable || bytes <= *obtainable) return {};
    return unexpected(Error::from_os(ENOMEM, "fused render planes of " + std::to_string(bytes) +
                                                 " bytes exceed the " + std::to_string(*obtainable) +
                                                 " bytes this process can still obtain"));
}

// Counters accumulate, so each tile must be added once, to an output whose width and planes are
// already set.
void add_fused_tile(FusedRenderOutput& output, const FusedTileOutput& tile, const TileRect& rect) {
    FusedPlanes& to = output.planes;
    const FusedPlanes& from = tile.planes;
    const std::uint32_t w = output.width;
    // Empty image planes (no AOVs) stay empty: blit_rows copies nothing
    // past a span.
    fused_blit_plane(to.rgba, from.rgba, 4, w, rect);
    fused_blit_plane(to.radiance, from.radiance, 3, w, rect);
    fused_blit_plane(to.albedo, from.albedo, 3, w, rect);
    fused_blit_plane(to.normal, from.normal, 3, w, rect);
    fused_blit_plane(to.depth, from.depth, 1, w, rect);
    fused_blit_plane(to.direct, from.direct, 3, w, rect);
    fused_blit_plane(to.transmittance, from.transmittance, 4, w, rect);
    fused_blit_plane(to.hit_kind, from.hit_kind, 1, w, rect);
    fused_blit_plane(to.sun_cosine, from.sun_cosine, 1, w, rect);
    fused_blit_plane(to.self_bias, from.self_bias, 1, w, rect);
    fused_blit_plane(to.position, from.position, 3, w, rect);
    fused_blit_plane(to.reservoir_visibility, from.reservoir_visibility, 1, w, rect);
    output.restarts += tile.restarts;
    output.stale_frames += tile.stale_frames;
    output.reservoir_valid_count += tile.reservoir_valid_count;
    // Overwritten, not summed: tiles cover different pixels of the same frames, and the last tile
    // added decides the value.
    output.frames = tile.frames;
    // One frame would divide by zero. With 4 frames and a max_m2 of 0.6 the term is 0.6 / (3 x 4)
    // = 0.05, kept only if it exceeds that of the tiles so far.
    if (tile.frames >= 2) {
        const double n = tile.frames;
        const double term = static_cast<double>(tile.max_m2) / ((n - 1.0) * n);
        if (!std::isnan(term) && term > output.variance) output.variance = static_cast<float>(term);
    }
}

Result<void> check_fused_restir_chain(const FusedRenderDesc& view, const FusedRenderOutput& output) {
    // A candidate's target is the luminance of albedo x sun colour x cosine:
    // only a hit whose albedo shares a channel with the sun can keep a valid
    // reservoir. Ground the sun cannot light (black, or a colour the sun
    // lacks) renders dark with none, which is no fault of the reuse.
    const FusedPlanes& planes = output.planes;
    // Without AOVs both planes are empty and this is true, but then the loop has no hit to look
    // at.
    const bool albedo_known = planes.albedo.size() == 3 * planes.hit_kind.size();
    bool any_lit_hit = false;
    for (std::size_t i = 0; i < planes.hit_kind.size() && !any_lit_hit; ++i) {
        if (planes.hit_kind[i] == 0) continue;
        // With no matching albedo plane to consult, any hit counts as one the sun can light.
        if (!albedo_known) {
            any_lit_hit = true;
            break;
        }
        // An albedo of (0, 0.4, 0) under a sun of (1, 0, 0) shares no channel, so that hit does
        // not count and the search goes on.
        for (std::size_t c = 0; c < 3; ++c)
            any_lit_hit = any_lit_hit || (planes.albedo[3 * i + c] > 0.0f && view.sun_color[c] > 0.0f);
    }
    // The valid count is a sum over tiles, so one valid reservoir anywhere in the image is enough
    // to pass. Without AOVs, or with a single frame, nothing is judged.
    if (view.sun_elevation_deg > 0.0f && view.sun_intensity > 0.0f && fused_any_positive(view.sun_color) &&
        any_lit_hit && output.frames >= 2 && view.aovs && output.reservoir_valid_count == 0)
        return unexpected(Error::render(
            "fused render ReSTIR reuse chain produced no valid reservoirs for a sun-lit scene; temporal reuse is "
            "broken"));
    return {};
}

// The passes are entered with a duration of 0, so their labels and counts are still recorded.
void record_untimed_fused_passes(std::uint32_t frames) {
    repro::certificate::record_pass("hybrid_pt.fused_gbuffer", 0.0, 1);
    for (const char* label :
         {"hybrid_pt.fused", "hybrid_pt.restir_temporal", "hybrid_pt.restir_spatial", "hybrid_pt.fused_publish"})
        repro::certificate::record_pass(label, 0.0, frames);
}

Result<void> finish_fused_sequence(std::vector<FusedRenderOutput>& outputs, const FusedSequenceMemory& memory) {
    // The figures describe the sequence as a whole, so every view gets the same ones. They are
    // written before the verdict, so the outputs hold them even when an error is returned.
    for (FusedRenderOutput& out : outputs) {
        out.peak_host_visible_bytes = memory.peak_host_visible_bytes;
        out.peak_device_local_bytes = memory.peak_device_local_bytes;
        out.peak_total_bytes = memory.peak_total_bytes;
        out.tracker_host_visible_bytes = memory.tracker_host_visible_bytes;
        out.tracker_peak_host_visible_bytes = memory.tracker_peak_host_visible_bytes;
        out.tracker_limit_bytes = memory.tracker_limit_bytes;
    }
    // With a limit of 100 and a starting peak of 120, an end peak of 120 is not held against this
    // sequence, but 130 is, because the sequence itself pushed it higher.
    const bool raised_process_peak =
        memory.tracker_peak_host_visible_bytes > memory.tracker_limit_bytes &&
        memory.tracker_peak_host_visible_bytes > memory.tracker_peak_host_visible_at_start;
    // A render peak equal to the limit still passes.
    if (memory.peak_total_bytes > memory.tracker_limit_bytes || raised_process_peak)
        return unexpected(Error::budget("fused render exceeded the " + std::to_string(memory.tracker_limit_bytes) +
                                        " byte budget: render peak " + std::to_string(memory.peak_total_bytes) +
                                        " (host-visible " + std::to_string(memory.peak_host_visible_bytes) +
                                        "), process host-visible peak " +
                                        std::to_string(memory.tracker_peak_host_visible_bytes)));
    return {};
}

}  // namespace qv::trace::hybrid::render_fused
