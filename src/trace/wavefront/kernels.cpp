/*
 * Turns a Kernel value into a label and a complete WGSL text, then hands both to the shader
 * registry to make a module. The texts are looked up by path and concatenated, shared helpers
 * first and the stage's own text last. Nothing is cached here, so each call assembles its text
 * again.
 */
#include "trace/wavefront/kernels.hpp"

#include <span>

#include "shaders/library.hpp"
#include "shaders/path_tracing_sources.hpp"

namespace qv::trace::wavefront {

namespace {

constexpr std::string_view kAccumulatePath = "src/shaders/path_tracing/accumulate.wgsl";
constexpr std::string_view kBvhStackPath = "src/shaders/path_tracing/bvh_stack.wgsl";
constexpr std::string_view kBvhTraversalPath = "src/shaders/path_tracing/bvh_traversal.wgsl";
constexpr std::string_view kAnyHitPath = "src/shaders/path_tracing/any_hit.wgsl";

// The span points into the braced list, and some views in it point at temporary strings from
// stage_path. Both live until the end of the calling expression, so pass the list inline rather
// than storing it first.
std::string joined(std::initializer_list<std::string_view> paths) {
    return shaders::join_wavefront_texts(std::span<const std::string_view>(paths.begin(), paths.size()));
}

std::string stage_path(std::string_view file) { return "src/shaders/path_tracing/" + std::string(file); }

}  // namespace

// The views refer to string literals, so they stay valid for the whole run.
std::string_view kernel_label(Kernel kernel) noexcept {
    switch (kernel) {
        case Kernel::Raygen: return "pt-raygen-shader";
        case Kernel::Intersect: return "pt-intersect-shader";
        case Kernel::Shade: return "pt-shade-shader";
        case Kernel::Shadow: return "pt-shadow-shader";
        case Kernel::Scatter: return "pt-scatter-shader";
        case Kernel::AoFromAovs: return "ao-from-aovs-shader";
        case Kernel::RestirInit: return "pt-restir-init-shader";
        case Kernel::RestirTemporal: return "pt-restir-temporal-shader";
        case Kernel::RestirSpatial: return "pt-restir-spatial-shader";
    }
    // Reached only by a value outside the enumerators. With no default case, compilers can warn
    // when a new kernel lacks a label.
    return "";
}

std::string bvh_traversal_helper_text() {
    return joined({kRecordsPath, kUniformsPath, kSceneBindingsPath, kCommonPath, kGeometryPath, kBvhStackPath,
                   kBvhTraversalPath});
}

// Differs from the traversal helper only in its last text.
std::string any_hit_helper_text() {
    return joined({kRecordsPath, kUniformsPath, kSceneBindingsPath, kCommonPath, kGeometryPath, kBvhStackPath,
                   kAnyHitPath});
}

std::string kernel_source(Kernel kernel) {
    const auto stage = [](std::string_view file) {
        const std::string path = stage_path(file);
        return std::string(shaders::required_text(path));
    };
    switch (kernel) {
        case Kernel::Raygen:
            return joined({kRecordsPath, kUniformsPath, kSceneBindingsPath, kCommonPath, kQmcPath,
                           stage_path("raygen.wgsl")});
        // The explicit newline keeps the helper's last line and the stage's first from running
        // together.
        case Kernel::Intersect: return bvh_traversal_helper_text() + "\n" + stage("intersect.wgsl");
        case Kernel::Shade: return shaders::path_tracing_shade_kernel();
        case Kernel::Shadow:
            // The helper already brings in records, uniforms and bindings. Listing them again
            // would declare the same names twice, which WGSL rejects.
            return any_hit_helper_text() + "\n" + joined({kAccumulatePath, stage_path("shadow.wgsl")});
        case Kernel::Scatter:
            return joined({kRecordsPath, kUniformsPath, kSceneBindingsPath, kAccumulatePath,
                           stage_path("scatter.wgsl")});
        case Kernel::AoFromAovs: return joined({kCommonPath, stage_path("ao_from_aovs.wgsl")});
        case Kernel::RestirInit:
            return joined({kRecordsPath, kUniformsPath, kSceneBindingsPath, kCommonPath,
                           stage_path("restir_init.wgsl")});
        case Kernel::RestirTemporal:
            // Both reuse kernels take the sensor tile text in place of the scene bindings that the
            // initial pass includes.
            return joined(
                {kRecordsPath, kUniformsPath, kSensorTilePath, kCommonPath, stage_path("restir_temporal.wgsl")});
        case Kernel::RestirSpatial:
            return joined(
                {kRecordsPath, kUniformsPath, kSensorTilePath, kCommonPath, stage_path("restir_spatial.wgsl")});
    }
    return {};
}

Result<gpu::resources::shader_registry::LabeledShaderModule> create_kernel_module(const gpu::Device& device, Kernel kernel) {
    return gpu::resources::shader_registry::create_labeled_shader_module(device, kernel_label(kernel), kernel_source(kernel));
}

}  // namespace qv::trace::wavefront
