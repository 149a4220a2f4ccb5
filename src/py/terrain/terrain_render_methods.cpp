#include "py/terrain/terrain_render_methods.hpp"

#include "py/terrain/render_arguments.hpp"

#include <optional>
#include <vector>

#include "render/frames/frame.hpp"
#include "render/lighting/gpu/ibl_wrapper.hpp"
#include "render/material/material_set.hpp"
#include "py/arguments.hpp"
#include "py/certified_render.hpp"
#include "py/exceptions.hpp"
#include "py/frames/frame_objects.hpp"
#include "py/python_log_sink.hpp"
#include "py/terrain/terrain_cache_support.hpp"
#include "py/terrain/terrain_params_object.hpp"
#include "terrain/renderer/aov_render.hpp"
#include "terrain/renderer/offline_session.hpp"
#include "terrain/renderer/one_shot.hpp"
#include "terrain/renderer/scene_interface.hpp"

namespace qv::py::terrain {

namespace {

[[noreturn]] void rendering_failed(const Error& error) {
    raise_exception(PyExc_RuntimeError, "Rendering failed: " + error.full_text());
}

}  // namespace

pyb::object render_terrain_pbr_pom(qv::terrain::renderer::TerrainRenderer& renderer, const pyb::object& material_set,
                                   const pyb::object& env_maps, const pyb::object& params,
                                   const pyb::object& heightmap, const pyb::object& target,
                                   const pyb::object& water_mask, const pyb::object& time_seconds,
                                   const pyb::object& certificate, const pyb::object& cache) {
    // Every call starts from an empty report, whatever happens next.
    renderer.set_last_cache_report({});
    unwrap(qv::terrain::renderer::refuse_while_offline_session_active(renderer.scene()), ErrorText::Bare);

    RenderArguments args(renderer.scene(), material_set, env_maps, params, heightmap, water_mask, time_seconds);
    const auto& settings = args.settings;

    if (!target.is_none())
        raise_exception(PyExc_RuntimeError,
                        "Custom render targets not yet supported. Use target=None for offscreen rendering.");

    // A certified render never reads or writes the pass cache.
    const CertificateRequest request = CertificateRequest::from_argument(certificate);
    qv::terrain::renderer::OneShotRender render = args.render();
    render.height_pages = renderer.height_paging_binding(settings.native);
    render.height_streaming = renderer.height_streaming() != nullptr;
    std::optional<qv::terrain::renderer::TerrainCacheOptions> cache_options;
    if (!cache.is_none() && !request.wanted()) {
        if (auto refused = qv::terrain::renderer::check_cacheable(settings.native); !refused)
            raise_exception(PyExc_RuntimeError, refused.error().message());
        qv::terrain::renderer::OneShotCache made;
        made.root = path_argument(cache, "cache");
        // What keeps a render from being keyed is no failure of the frame:
        // its message stands alone.
        auto options = qv::terrain::renderer::one_shot_cache_options(renderer.scene(), render, made);
        if (!options) raise_exception(PyExc_RuntimeError, options.error().full_text());
        cache_options.emplace(std::move(*options));
    }

    auto frame = qv::terrain::renderer::render_one_shot(renderer.scene(), render, std::move(cache_options));
    // The cache's reads ahead run on threads of their own, whose records wait
    // for the delivery thread: handed to logging now, they are there when
    // the call returns, before anything the caller logs next.
    deliver_log_records_left_waiting();
    if (!frame) rendering_failed(frame.error());
    renderer.set_last_cache_report(
        qv::terrain::cache::TerrainCacheReport::from_graph(std::move(frame->cache_report), frame->graph_submissions));

    request.emit();
    const qv::terrain::renderer::TerrainScene& scene = renderer.scene();
    return frames::frame_to_python(render::frames::Frame(qv::terrain::renderer::scene_device(scene),
                                                         qv::terrain::renderer::scene_queue(scene), frame->output,
                                                         frame->width, frame->height, frame->format,
                                                         std::move(frame->output_texels)));
}

pyb::object render_with_aov(qv::terrain::renderer::TerrainRenderer& renderer, const pyb::object& material_set,
                           const pyb::object& env_maps, const pyb::object& params, const pyb::object& heightmap,
                           const pyb::object& water_mask, const pyb::object& time_seconds,
                           const pyb::object& certificate, const pyb::object& cache) {
    // Every call starts from an empty report and leaves it so.
    renderer.set_last_cache_report({});
    RenderArguments args(renderer.scene(), material_set, env_maps, params, heightmap, water_mask, time_seconds);
    // Checked before anything else the render needs; a certificate request
    // does not lift it.
    if (!cache.is_none())
        raise_exception(PyExc_RuntimeError,
                        "native terrain DIZUVIZUZ does not yet serialize the multi-attachment AOV graph; use cache=None");
    unwrap(qv::terrain::renderer::refuse_while_offline_session_active(renderer.scene()), ErrorText::Bare);
    const CertificateRequest request = CertificateRequest::from_argument(certificate);

    qv::terrain::renderer::OneShotRender render = args.render();
    render.height_pages = renderer.height_paging_binding(args.settings.native);
    auto frame = qv::terrain::renderer::render_with_aov(renderer.scene(), render);
    if (!frame) raise_exception(PyExc_RuntimeError, "Rendering with AOV failed: " + frame.error().full_text());

    request.emit();
    const qv::terrain::renderer::TerrainScene& scene = renderer.scene();
    render::frames::AovTextures layers{std::move(frame->albedo), std::move(frame->normal), std::move(frame->depth),
                               std::move(frame->source_id)};
    const gpu::Device& device = qv::terrain::renderer::scene_device(scene);
    const gpu::Queue& queue = qv::terrain::renderer::scene_queue(scene);
    pyb::object beauty = frames::frame_to_python(
        render::frames::Frame(device, queue, frame->output, frame->width, frame->height, frame->format));
    pyb::object aovs = frames::aov_frame_to_python(
        render::frames::AovFrame(device, queue, std::move(layers), frame->width, frame->height));
    return pyb::make_tuple(std::move(beauty), std::move(aovs));
}

pyb::dict probe_memory_report(qv::terrain::renderer::TerrainRenderer& renderer) {
    const qv::terrain::probes::ProbeMemoryReport& report = qv::terrain::renderer::irradiance_probe_memory(renderer.scene());
    pyb::dict out;
    out["probe_count"] = report.probe_storage_bytes / 144;
    out["grid_uniform_bytes"] = report.grid_uniform_bytes;
    out["probe_ssbo_bytes"] = report.probe_storage_bytes;
    out["total_bytes"] = report.grid_uniform_bytes + report.probe_storage_bytes;
    return out;
}

pyb::dict reflection_probe_memory_report(qv::terrain::renderer::TerrainRenderer& renderer) {
    const qv::terrain::probes::ReflectionProbeReport& report = qv::terrain::renderer::reflection_probe_memory(renderer.scene());
    pyb::dict out;
    out["probe_count"] = report.probe_count;
    out["resolution"] = report.face_resolution;
    out["mip_levels"] = report.mip_count;
    out["grid_uniform_bytes"] = report.grid_uniform_bytes;
    out["cubemap_texture_bytes"] = report.cube_texture_bytes;
    out["total_bytes"] = report.grid_uniform_bytes + report.cube_texture_bytes;
    return out;
}

pyb::dict last_cache_report(const qv::terrain::renderer::TerrainRenderer& renderer) {
    return cache_report_dict(renderer.last_cache_report());
}

}  // namespace qv::py::terrain
