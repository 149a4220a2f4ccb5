// What the verification captures share on the viewer: their procedures and
// the queue run at the end of a frame, the offscreen render of a view
// through the composite, and switching an effect off.
#include <algorithm>

#include "gpu/webgpu/buffers.hpp"
#include "viewer/core/geometry_manager.hpp"
#include "viewer/core/gi_manager.hpp"
#include "viewer/core/lighting_manager.hpp"
#include "viewer/core/viewer.hpp"
#include "viewer/core/viewer_test_hooks.hpp"

namespace qv::viewer {

// Keeps one procedure per capture kind in a table indexed by the enum value, and drains
// scene_.captures through it in queue order, turning a failure into an error line so that the
// remaining captures still run. render_capture_view puts a caller's colour view through the
// viewer's composite pipeline, with the sky, depth and fog views beside it, and returns the
// pixels. With QUARVEX_VIEWER_TEST_HOOKS defined, further methods take away inputs or send a flat
// colour along that same path.
void Viewer::set_capture_procedure(CaptureKind kind, CaptureProcedure procedure) {
    capture_procedures_.at(static_cast<std::size_t>(kind)) = std::move(procedure);
}

void Viewer::run_queued_captures() {
    // Captures queued by a capture run in this frame too.
    while (!scene_.captures.empty()) {
        const CaptureKind kind = scene_.captures.front();
        // The entry leaves the queue before its procedure runs, so a failed capture is not
        // retried; a procedure that always queues another would keep this loop from ending.
        scene_.captures.pop_front();
        // A copy: a procedure may replace procedures while it runs.
        const CaptureProcedure procedure = capture_procedures_.at(static_cast<std::size_t>(kind));
        Result<void> done = procedure ? procedure(*this)
                                      : Result<void>(unexpected(Error::unsupported("this viewer has no such capture")));
        // The outermost message only, without its causes.
        if (!done) print_line_err(std::string(capture_failure_prefix(kind)) + done.error().message());
    }
}

Result<std::vector<std::uint8_t>> GiManager::render_capture_view(const gpu::TextureView& colour, float mode,
                                                              std::uint32_t width, std::uint32_t height) {
    // Composite, pipeline and layout can each be empty, so they are tested before the request
    // below dereferences them.
    if (!viewer_.geometry_manager_->composite() || !viewer_.geometry_manager_->composite()->pipeline) return unexpected(Error::render("comp pipeline"));
    if (!viewer_.geometry_manager_->composite()->layout) return unexpected(Error::render("comp bgl"));
    if (!effects_) return unexpected(Error::render("GI manager not available"));
    const Target* sky = targets_.find("viewer.sky.output");
    if (!sky) return unexpected(Error::render("sky output unavailable"));

    OffscreenCompositeRequest request;
    request.device = &device();
    request.queue = &queue();
    request.pipeline = *viewer_.geometry_manager_->composite()->pipeline;
    request.layout = viewer_.geometry_manager_->composite()->layout;
    request.bindings = kCompositeOffscreenBindings;
    request.view3 = sky->view;
    request.view4 = effects_->gbuffer().depth_view();
    request.view5 = viewer_.composite_fog_view();
    request.view0 = colour;
    request.width = width;
    request.height = height;
    // The composite reads its far plane from the first word; the mode rides
    // in the second, which it does not read.
    request.params[0] = viewer_.config_.zfar;
    request.params[1] = mode;
    // Must equal the format the composite pipeline was created with, since WebGPU rejects a pass
    // whose attachment format differs from its pipeline's.
    request.format = viewer_.surface_config_.format;
    return render_view_to_rgba8_ex(request);
}

Result<void> GiManager::deactivate_effect(render::screen_space::ScreenSpaceEffect effect) {
    if (!effects_) return unexpected(Error::render("GI manager not available"));
    effects_->disable_effect(effect);
    return {};
}

#ifdef QUARVEX_VIEWER_TEST_HOOKS
// The composite object itself stays: with layout_only the pipeline check in render_capture_view
// still passes and it fails with "comp bgl", otherwise with "comp pipeline".
void ViewerTestHooks::drop_composite_for_test(bool layout_only) {
    if (!v.geometry_manager_->composite()) return;
    v.geometry_manager_->composite_bind_groups().clear();
    if (layout_only)
        v.geometry_manager_->composite()->layout.reset();
    else
        v.geometry_manager_->composite()->pipeline.reset();
}

// An unknown name changes nothing; "depth" erases from the target list, so pointers found in it
// earlier no longer hold.
void GiManager::drop_gi_input_for_test(std::string_view input) {
    if (input == "depth")
        std::erase_if(targets_.targets, [](const Target& t) { return t.texture.spec().label == "viewer.gbuf.z"; });
    else if (input == "ibl_view")
        viewer_.lighting_manager_->env_view() = {};
    else if (input == "ibl_sampler")
        viewer_.lighting_manager_->env_sampler() = {};
}

Result<std::vector<std::uint8_t>> GiManager::render_capture_view_of_colour_for_test(
    const std::array<std::uint8_t, 4>& colour, float mode, std::uint32_t width, std::uint32_t height) {
    // The sRGB format makes sampling decode the given bytes to linear; CopyDst is needed for the
    // write below.
    auto source = gpu::resources::tracked_create_texture(
        device(), gpu::texture_2d("viewer.test.capture.colour", width, height, WGPUTextureFormat_RGBA8UnormSrgb,
                                  WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst));
    if (!source) return unexpected(std::move(source).error());
    std::vector<std::uint8_t> texels;
    texels.reserve(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i) texels.insert(texels.end(), colour.begin(), colour.end());
    // Rows are tightly packed, as queue writes need no 256-byte row alignment: a 4 x 2 picture is
    // 32 bytes in rows of 16.
    gpu::write_texture(queue(), gpu::TextureRegion{source->texture()}, texels, gpu::TexelLayout{0, width * 4, height},
                       gpu::Extent3D{width, height, 1});
    return render_capture_view(source->create_view(), mode, width, height);
}
#endif

}  // namespace qv::viewer
