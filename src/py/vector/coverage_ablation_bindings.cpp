// _vector_render_coverage_ablation_py: one layer of an analytic coverage
// scene through the raster renderers (polygon fill or feathered lines) with
// 1 or 4 samples, for comparing their coverage with the exact one.
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>

#include "py/arguments.hpp"
#include "py/binding_catalog.hpp"
#include "py/certified_render.hpp"
#include "py/exceptions.hpp"
#include "py/vector/vector_readback_arrays.hpp"
#include "py/vector/vector_runtime_error.hpp"
#include "render/vector/coverage_ablation.hpp"
#include "render/vector/vector_scene.hpp"
#include "repro/certificate/capture.hpp"
#include "vector/coverage/scene_json.hpp"

namespace qv::py::vector {

namespace {

namespace acov = ::qv::vector::coverage;

// Draws one layer of a coverage scene with the raster renderers and returns the image as a Python
// object. The sample count is checked first, then the scene is decoded and its layer picked, so
// bad input is refused before a GPU device is requested. The drawing runs inside certified_render,
// which receives the certificate argument. One sample or four, the pixels are read back from the
// same final target; four samples only add a multisample target in front of it.
pyb::object vector_render_coverage_ablation(const pyb::object& scene_value, const pyb::object& samples_value,
                                            const pyb::object& certificate) {
    const std::string text = text_argument(scene_value, "scene_json");
    const std::uint32_t sample_count = u32_argument(samples_value, "sample_count");
    unwrap(render::vector::check_ablation_sample_count(sample_count));
    const acov::CoverageSceneInput scene = unwrap(acov::decode_coverage_scene(text));
    // The layer is a reference reached through a pointer that ablation_layer took from scene, so
    // scene must stay alive and unchanged for as long as the lambda below uses the layer.
    const acov::CoverageLayerInput& layer = *unwrap(render::vector::ablation_layer(scene));
    return certified_render({.label = "_vector_render_coverage_ablation_py"}, certificate, [&]() -> pyb::object {
        const std::uint32_t width = scene.width;
        const std::uint32_t height = scene.height;
        const render::vector::DeviceQueue gpu = vector_device_queue_or_raise();
        // The frame is checked under the label that the readback uses later, so a size that is
        // refused is reported before any texture is created.
        if (auto frame = render::vector::check_vector_frame(gpu.device, "zk.Vector.RozovAblation.Read", width, height);
            !frame.ok())
            vector_runtime_err(frame.error());
        const render::vector::VectorTarget final_target =
            rgba_target_or_raise(gpu.device, "zk.Vector.RozovAblation.Final", width, height);
        // Declared outside the if so that the target lives until the lambda ends: the render call
        // below receives a pointer to its view. With one sample it stays empty and the renderer
        // gets nullptr.
        std::optional<render::vector::VectorTarget> multisample;
        if (sample_count == 4)
            multisample = unwrap(render::vector::create_ablation_multisample_target(gpu.device, width, height));
        auto run = render::vector::render_coverage_ablation(gpu.device, gpu.queue, layer, width, height, sample_count,
                                                           final_target.view,
                                                           multisample ? &multisample->view : nullptr);
        // From here on run holds a value, so the draw count and timer can be read through it
        // without another check.
        if (!run.ok()) vector_runtime_err(run.error());
        pyb::object image = read_rgba_texture_to_py(
            gpu.device, gpu.queue, final_target.texture.texture(), width, height,
            {"zk.Vector.RozovAblation.Copy", "zk.Vector.RozovAblation.Read", "ROZOV ablation readback cancelled"});
        // With a timer whose result can be recorded, that measurement goes into the certificate.
        // If there is no timer, or recording it fails, the pass is still entered by name with its
        // draw count and a time of 0.0. The short-circuit keeps an absent timer from being
        // dereferenced.
        if (!run->timer || !std::move(*run->timer).record_into_certificate())
            repro::certificate::record_pass("vector.coverage.ablation", 0.0, run->draw_count);
        return image;
    });
}

}  // namespace

void contribute_vector_coverage_ablation(BindingCatalog& catalog) {
    using pyb::arg;
    // sample_count has no default, so a caller must choose it; only the certificate may be left
    // out.
    add_documented_function(
        catalog, "_vector_render_coverage_ablation_py", "scene_json, sample_count, certificate=None",
        "Render one torture-sheet layer through the pre-ROZOV raster pipelines.\n\n"
        "It uses the real vavadovoted fill and smoothstep-feathered line renderers; sample_count=4 changes only "
        "the raster sample count and resolves into the same single-sample target, which makes the multisampling "
        "comparison a true ablation rather than a NumPy simulation.",
        &vector_render_coverage_ablation, arg("scene_json"), arg("sample_count"), arg("certificate") = pyb::none());
}

}  // namespace qv::py::vector
