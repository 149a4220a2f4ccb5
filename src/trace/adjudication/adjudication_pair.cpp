/*
 * Sends one request through two renderers that share a device, a queue and one timer. The
 * request's own limits are checked first, then the GPU context and the frame size, so a refused
 * request has rendered nothing. The float pixels of both sides are resolved to bytes and then
 * moved into the returned pair. The timer is consumed last, after both renderers have had it, and
 * its answer decides how the passes reach the certificate.
 */
#include "trace/adjudication/adjudication_pair.hpp"

#include "formats/image/reference_hdr_resolve.hpp"
#include "gpu/context/gpu_context.hpp"
#include "render/device_fingerprint/device_fingerprint.hpp"
#include "repro/certificate/capture.hpp"
#include "repro/render_cache/fingerprint.hpp"
#include "repro/timing/one_shot.hpp"
#include "trace/adjudication/production_raster.hpp"
#include "trace/adjudication/pt_reference.hpp"
#include "trace/adjudication/reference_scene.hpp"
#include "trace/adjudication/scene_faults.hpp"

namespace qv::trace::adjudication::adjudication_pair {

namespace {

namespace raster = production_raster;

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// Puts a device fingerprint and an engine fingerprint next to the store's root and size bound. A
// failed device fingerprint is returned as the error, so no options are ever built without it.
Result<raster::RasterCacheOptions> cache_options(const gpu::context::GpuContext& context, std::filesystem::path root) {
    auto capability = render::device_fingerprint::device_capability_fingerprint(context);
    QV_TRY(capability);
    raster::RasterCacheOptions out;
    out.root = std::move(root);
    out.max_bytes = kRasterCacheMaxBytes;
    out.verify_reads = true;
    out.capability_fingerprint_bytes = bytes_of(capability->canonical_bytes());
    out.engine_fingerprint_bytes = bytes_of(repro::render_cache::EngineFingerprint::current().canonical_bytes());
    return out;
}

}  // namespace

Result<AdjudicationPair> render_adjudication_pair(const PairRequest& request) {
    if (request.width == 0 || request.height == 0 || request.spp == 0)
        return unexpected(Error::render("render_adjudication_pair requires width > 0, height > 0, spp > 0"));
    if (request.spp > kMaxPairSamplesPerPixel)
        return unexpected(Error::invalid_argument("render_adjudication_pair takes at most " +
                                                  std::to_string(kMaxPairSamplesPerPixel) +
                                                  " samples per pixel (spp), got " + std::to_string(request.spp)));
    auto context = gpu::context::try_ctx();
    QV_TRY(context);
    const gpu::Device& device = (*context)->device();
    const gpu::Queue& queue = (*context)->queue();
    // Sizes the device or the budget cannot take, before the timer's slots.
    QV_TRY(adjudication::check_pt_reference_size(device, request.width, request.height));
    const adjudication::reference_scene::ReferenceSceneDesc& desc = adjudication::reference_scene::adjudication_scene();
    auto timer = repro::timing::OneShotTiming::for_device(device, queue);

    auto pt = adjudication::render_pt_reference(device, queue, desc, request.width, request.height, request.spp, &timer);
    QV_TRY(pt);

    // Stays empty for a certified request even if it names a cache path, and cache_options is then
    // not called at all.
    std::optional<raster::RasterCacheOptions> options;
    if (!request.certified && request.cache) {
        auto made = cache_options(**context, *request.cache);
        QV_TRY(made);
        options = std::move(*made);
    }
#ifdef QUARVEX_TRACE_FAILPOINTS
    // Only the raster side gets this copy: the path tracer has already run on desc, and the
    // parameters below are read from desc too.
    const adjudication::reference_scene::ReferenceSceneDesc raster_desc = failpoints::with_scene_faults(desc);
#else
    const adjudication::reference_scene::ReferenceSceneDesc& raster_desc = desc;
#endif
    auto drawn = raster::render(device, queue, raster_desc, request.width, request.height, &timer, options);
    QV_TRY(drawn);

    AdjudicationPair out;
    // Both resolves must come before the moves below, which take the pixels out of pt and drawn.
    out.pt_rgba = formats::image::resolve_reference_hdr_to_rgba8(pt->rgba);
    out.raster_rgba = formats::image::resolve_reference_hdr_to_rgba8(drawn->pixels);
    out.pt_hdr = std::move(pt->rgba);
    out.raster_hdr = std::move(drawn->pixels);
    out.raster_supersampled = std::move(drawn->supersampled);
    out.parameters = adjudication::reference_scene::metadata_fields(request.width, request.height, request.spp, desc);
    out.cache = std::move(drawn->report);

    // Recording uses the timer up, so nothing may touch it afterwards. On false the passes are
    // entered here in the order they ran: 64 spp gives a path-trace count of 64 and a raster count
    // of 5.
    if (!std::move(timer).record_into_certificate()) {
        repro::certificate::record_pass(kPathTracePassLabel, 0.0, request.spp);
        repro::certificate::record_pass(raster::kRasterPassLabel, 0.0, kRasterDrawCalls);
    }
    return out;
}

}  // namespace qv::trace::adjudication::adjudication_pair
