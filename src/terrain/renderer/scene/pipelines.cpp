#include "terrain/renderer/scene/pipelines.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/degradation.hpp"
#include "gpu/context/environment.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/optional_features.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "shaders/library.hpp"
#include "shaders/switch_folding.hpp"
#include "shaders/terrain_sources.hpp"
#include "terrain/renderer/base/try_assign.hpp"

namespace qv::terrain::renderer {

namespace {

constexpr WGPUTextureFormat kDepthFormat = WGPUTextureFormat_Depth32Float;

gpu::DepthStencilState depth_state(bool write, WGPUCompareFunction compare) {
    gpu::DepthStencilState state;
    state.format = kDepthFormat;
    state.depth_write = write;
    state.depth_compare = compare;
    return state;
}

Result<gpu::PipelineLayout> seven_group_layout(const gpu::Device& device, std::string_view label,
                                               const TerrainGroupLayouts& l) {
    return gpu::create_pipeline_layout(device, label,
                                       {l.main, l.lights, l.ibl, l.shadow, l.atmosphere, l.water_reflection,
                                        l.material_layer});
}

// The switches of the paths a pipeline leaves out; none for a pipeline that
// keeps every path, so its description is the program's own.
std::vector<gpu::PipelineConstant> path_constants(const TerrainProgramFeatures& features) {
    std::vector<gpu::PipelineConstant> constants;
    for (const auto& [name, on] : terrain_program_switches(features))
        if (!on) constants.push_back({std::string(name), 0.0});
    return constants;
}

// How a pipeline leaves its paths out: as pipeline constants of the
// program's one text, or folded into a text of its own.
enum class PathSwitches { constants, folded };

// The program's text with the switches of the paths `features` leaves out
// folded to false.
Result<std::string> folded_program(const std::string& source, const TerrainProgramFeatures& features) {
    std::vector<std::string_view> off;
    for (const auto& [name, on] : terrain_program_switches(features))
        if (!on) off.push_back(name);
    return shaders::fold_false_switches(source, off);
}

Result<gpu::RenderPipelineSpec> terrain_pipeline_spec(const gpu::Device& device, const std::string& module_label,
                                                      const std::string& source, gpu::PipelineLayout layout,
                                                      const std::string& label, const std::string& vertex_entry,
                                                      std::vector<gpu::VertexBufferLayout> buffers,
                                                      const std::string& fragment_entry, WGPUTextureFormat target,
                                                      gpu::DepthStencilState depth, std::uint32_t samples,
                                                      const TerrainProgramFeatures& features,
                                                      PathSwitches switches = PathSwitches::constants) {
    std::vector<gpu::PipelineConstant> constants;
    std::optional<gpu::resources::shader_registry::LabeledShaderModule> made;
    if (switches == PathSwitches::folded && features != kEveryTerrainPath) {
        QV_TRY_ASSIGN(text, folded_program(source, features));
        QV_TRY_ASSIGN(module, gpu::resources::shader_registry::create_labeled_shader_module(
                                  device, folded_module_label(module_label, features), text));
        made = std::move(module);
    } else {
        QV_TRY_ASSIGN(module,
                      gpu::resources::shader_registry::create_labeled_shader_module(device, module_label, source));
        made = std::move(module);
        constants = path_constants(features);
    }
    const auto& module = *made;
    gpu::RenderPipelineSpec spec;
    spec.label = label;
    spec.layout = std::move(layout);
    spec.vertex = {module.module, vertex_entry, constants};
    spec.vertex_buffers = std::move(buffers);
    spec.fragment = gpu::ShaderStage{module.module, fragment_entry, constants};
    spec.targets = {{.format = target}};
    spec.front_face = WGPUFrontFace_CCW;
    spec.cull = WGPUCullMode_None;
    spec.depth_stencil = depth;
    spec.multisample.count = samples;
    return spec;
}

Result<gpu::RenderPipeline> terrain_pipeline(const gpu::Device& device, const std::string& module_label,
                                             const std::string& source, gpu::PipelineLayout layout,
                                             const std::string& label, const std::string& vertex_entry,
                                             std::vector<gpu::VertexBufferLayout> buffers, const std::string& fragment_entry,
                                             WGPUTextureFormat target, gpu::DepthStencilState depth,
                                             std::uint32_t samples,
                                             const TerrainProgramFeatures& features = kEveryTerrainPath) {
    QV_TRY_ASSIGN(spec, terrain_pipeline_spec(device, module_label, source, std::move(layout), label, vertex_entry,
                                              std::move(buffers), fragment_entry, target, depth, samples, features));
    return gpu::resources::shader_registry::create_render_pipeline_scoped(device, spec);
}

// The terrain program with one visibility-buffer pass appended after the
// pixel identity both passes compute. Both passes read the primitive index,
// and WGSL wants that extension enabled before any declaration.
std::string visibility_program(const std::string& program, std::string_view pass_path) {
    return "enable primitive_index;\n" + program + "\n" +
           std::string(shaders::required_text(shaders::kTerrainVisibilityIdentityPath)) + "\n" +
           std::string(shaders::required_text(pass_path));
}

}  // namespace

std::string folded_module_label(std::string_view module_label, const TerrainProgramFeatures& features) {
    if (features == kEveryTerrainPath) return std::string(module_label);
    return std::string(module_label) + "[" + describe(features) + "]";
}

std::string surface_module_label(const TerrainProgramFeatures& features) {
    return folded_module_label(kSurfaceModuleLabel, features);
}

bool device_has_bindless_features(const gpu::Device& device) {
    const FeatureSet features = gpu::optional_features_in(gpu::device_features(device));
    return features.contains(OptionalFeature::TextureCompressionBc) &&
           features.contains(OptionalFeature::TextureBindingArray) &&
           features.contains(OptionalFeature::SampledTextureAndStorageBufferArrayNonUniformIndexing);
}

bool terrain_program_is_bindless(const gpu::Device& device) {
    static const std::optional<bool> forced = []() -> std::optional<bool> {
        const std::optional<std::string> value = gpu::context::read_environment_text(kTerrainProgramVariable);
        if (value == "bindless") return true;
        if (value == "portable") return false;
        return std::nullopt;
    }();
    return forced ? *forced : device_has_bindless_features(device);
}

bool device_has_primitive_index(const gpu::Device& device) {
    return gpu::optional_features_in(gpu::device_features(device)).contains(OptionalFeature::ShaderPrimitiveIndex);
}

Result<std::string> preprocess_terrain_shader(const gpu::Device& device, bool cut_aov) {
    std::string program;
    if (terrain_program_is_bindless(device)) {
        program = shaders::terrain_bindless();
    } else {
        if (!device_has_bindless_features(device))
            record_degradation("rendering_fallback", "terrain_vt_bindless_atlas",
                               "adapter lacks descriptor indexing; using the single-atlas compatibility path");
        program = shaders::terrain_program();
    }
    if (!cut_aov) return program;
    return shaders::cut_aov_sections(program);
}

std::vector<gpu::VertexBufferLayout> clipmap_vertex_layout() {
    return {
        {.stride = 36,
         .step = WGPUVertexStepMode_Vertex,
         .attributes = {{WGPUVertexFormat_Float32x3, 0, 0},
                        {WGPUVertexFormat_Float32x2, 12, 1},
                        {WGPUVertexFormat_Float32x2, 20, 2},
                        {WGPUVertexFormat_Float32x2, 28, 8}}},
        {.stride = 80,
         .step = WGPUVertexStepMode_Instance,
         .attributes = {{WGPUVertexFormat_Float32x4, 0, 3},
                        {WGPUVertexFormat_Float32x4, 16, 4},
                        {WGPUVertexFormat_Float32x4, 32, 5},
                        {WGPUVertexFormat_Float32x4, 48, 6},
                        {WGPUVertexFormat_Uint32x2, 64, 7}}},
        {.stride = 24,
         .step = WGPUVertexStepMode_Vertex,
         .attributes = {{WGPUVertexFormat_Float32x4, 0, 9}, {WGPUVertexFormat_Float32x2, 16, 10}}},
    };
}

Result<gpu::RenderPipelineSpec> render_pipeline_spec(const gpu::Device& device, const TerrainGroupLayouts& layouts,
                                                     WGPUTextureFormat color_format, std::uint32_t sample_count,
                                                     const TerrainProgramFeatures& features) {
    QV_TRY_ASSIGN(source, preprocess_terrain_shader(device));
    QV_TRY_ASSIGN(layout, seven_group_layout(device, "terrain_pbr_pom.pipeline_layout", layouts));
    return terrain_pipeline_spec(device, "terrain_pbr_pom.shader", source, std::move(layout),
                                 "terrain_pbr_pom.pipeline", "vs_main", {}, "fs_main", color_format,
                                 depth_state(true, WGPUCompareFunction_Less), sample_count, features);
}

Result<gpu::RenderPipeline> create_render_pipeline(const gpu::Device& device, const TerrainGroupLayouts& layouts,
                                                   WGPUTextureFormat color_format, std::uint32_t sample_count,
                                                   const TerrainProgramFeatures& features) {
    QV_TRY_ASSIGN(spec, render_pipeline_spec(device, layouts, color_format, sample_count, features));
    return gpu::resources::shader_registry::create_render_pipeline_scoped(device, spec);
}

Result<gpu::RenderPipeline> create_clipmap_pipeline(const gpu::Device& device, const TerrainGroupLayouts& layouts,
                                                    WGPUTextureFormat color_format, std::uint32_t sample_count,
                                                    const TerrainProgramFeatures& features) {
    QV_TRY_ASSIGN(source, preprocess_terrain_shader(device));
    QV_TRY_ASSIGN(layout, seven_group_layout(device, "terrain_pbr_pom.clipmap.pipeline_layout", layouts));
    return terrain_pipeline(device, "terrain_pbr_pom.clipmap.shader", source, std::move(layout),
                            "terrain_pbr_pom.clipmap.pipeline", "vs_clipmap_main", clipmap_vertex_layout(), "fs_main",
                            color_format, depth_state(true, WGPUCompareFunction_Less), sample_count, features);
}

Result<std::string> ridev_capture_program(const gpu::Device& device) {
    QV_TRY_ASSIGN(program, preprocess_terrain_shader(device));
    return program + "\n" + std::string(shaders::required_text(shaders::kRidevMetricProbePath));
}

Result<gpu::RenderPipeline> create_ridev_coverage_pipeline(const gpu::Device& device, const TerrainGroupLayouts& layouts,
                                                           const gpu::ColorTarget& color) {
    QV_TRY_ASSIGN(source, ridev_capture_program(device));
    QV_TRY_ASSIGN(layout, seven_group_layout(device, "ridev.terrain_coverage.pipeline_layout", layouts));
    QV_TRY_ASSIGN(spec, terrain_pipeline_spec(device, "ridev.terrain_coverage.shader", source, std::move(layout),
                                              "ridev.terrain_coverage.pipeline", "vs_clipmap_main",
                                              clipmap_vertex_layout(), "fs_ridev_coverage", color.format,
                                              depth_state(true, WGPUCompareFunction_Less), 1, kEveryTerrainPath));
    spec.targets.assign(kRidevCoverageSlot + 1,
                        gpu::ColorTarget{.format = WGPUTextureFormat_Undefined, .write_mask = WGPUColorWriteMask_None});
    spec.targets[0] = color;
    spec.targets[kRidevCoverageSlot] = gpu::ColorTarget{.format = kRidevCoverageFormat};
    return gpu::resources::shader_registry::create_render_pipeline_scoped(device, spec);
}

Result<gpu::RenderPipeline> create_surface_write_pipeline(const gpu::Device& device, const TerrainGroupLayouts& layouts,
                                                          const TerrainProgramFeatures& features,
                                                          SurfaceGeometry geometry) {
    QV_TRY_ASSIGN(spec, surface_write_pipeline_spec(device, layouts, features, geometry));
    return gpu::resources::shader_registry::create_render_pipeline_scoped(device, spec);
}

Result<gpu::RenderPipelineSpec> surface_write_pipeline_spec(const gpu::Device& device,
                                                            const TerrainGroupLayouts& layouts,
                                                            const TerrainProgramFeatures& features,
                                                            SurfaceGeometry geometry) {
    QV_TRY_ASSIGN(program, preprocess_terrain_shader(device));
    const std::string source = program + "\n" + std::string(shaders::required_text(shaders::kTerrainSurfaceDeferredPath));
    QV_TRY_ASSIGN(layout, seven_group_layout(device, "terrain.surface.write.pipeline_layout", layouts));
    const bool clipmap = geometry == SurfaceGeometry::clipmap;
    QV_TRY_ASSIGN(spec, terrain_pipeline_spec(device, std::string(kSurfaceModuleLabel), source, std::move(layout),
                                              clipmap ? "terrain.surface.write.clipmap.pipeline"
                                                      : "terrain.surface.write.pipeline",
                                              clipmap ? "vs_clipmap_main" : "vs_main",
                                              clipmap ? clipmap_vertex_layout() : std::vector<gpu::VertexBufferLayout>{},
                                              "fs_surface_write", kSurfaceSampleFormat,
                                              depth_state(true, WGPUCompareFunction_Less), 1, features,
                                              PathSwitches::folded));
    spec.targets.assign(kSurfaceSampleTargets, gpu::ColorTarget{.format = kSurfaceSampleFormat});
    return spec;
}

Result<gpu::RenderPipeline> create_surface_shade_pipeline(const gpu::Device& device, const TerrainGroupLayouts& l,
                                                          const gpu::BindGroupLayout& samples_layout,
                                                          WGPUTextureFormat color_format,
                                                          const TerrainProgramFeatures& features) {
    QV_TRY_ASSIGN(spec, surface_shade_pipeline_spec(device, l, samples_layout, color_format, features));
    return gpu::resources::shader_registry::create_render_pipeline_scoped(device, spec);
}

Result<gpu::RenderPipelineSpec> surface_shade_pipeline_spec(const gpu::Device& device, const TerrainGroupLayouts& l,
                                                            const gpu::BindGroupLayout& samples_layout,
                                                            WGPUTextureFormat color_format,
                                                            const TerrainProgramFeatures& features) {
    QV_TRY_ASSIGN(program, preprocess_terrain_shader(device));
    const std::string source = program + "\n" + std::string(shaders::required_text(shaders::kTerrainSurfaceDeferredPath));
    QV_TRY_ASSIGN(layout, gpu::create_pipeline_layout(device, "terrain.surface.shade.pipeline_layout",
                                                      {l.main, l.lights, l.ibl, l.shadow, l.atmosphere,
                                                       l.water_reflection, l.material_layer, &samples_layout}));
    return terrain_pipeline_spec(device, std::string(kSurfaceModuleLabel), source, std::move(layout),
                                 "terrain.surface.shade.pipeline", "vs_surface_shade", {}, "fs_surface_shade",
                                 color_format, depth_state(false, WGPUCompareFunction_Greater), 1, features,
                                 PathSwitches::folded);
}

TerrainProgramFeatures surface_write_program_features(const TerrainProgramFeatures& features) {
    TerrainProgramFeatures reached = kDefaultFrameTerrainPaths;
    reached.height_pages = features.height_pages;
    reached.shading_counters = features.shading_counters;
    reached.height_curve = features.height_curve;
    reached.no_data = features.no_data;
    return reached;
}

Result<gpu::RenderPipeline> create_clipmap_visibility_write_pipeline(const gpu::Device& device,
                                                                     const gpu::BindGroupLayout& main_layout) {
    QV_TRY_ASSIGN(program, preprocess_terrain_shader(device, false));
    const std::string source = visibility_program(program, shaders::kTerrainVisibilityWritePath);
    QV_TRY_ASSIGN(layout, gpu::create_pipeline_layout(device, "terrain.visbuffer.write.pipeline_layout", {&main_layout}));
    return terrain_pipeline(device, "terrain_visbuffer_write.shader", source, std::move(layout),
                            "terrain.visbuffer.write.pipeline", "vs_clipmap_main", clipmap_vertex_layout(),
                            "fs_visibility", WGPUTextureFormat_R32Uint, depth_state(true, WGPUCompareFunction_Less), 1);
}

Result<gpu::RenderPipeline> create_clipmap_visibility_resolve_pipeline(
    const gpu::Device& device, const TerrainGroupLayouts& l, const gpu::BindGroupLayout& geometry_layout,
    WGPUTextureFormat color_format, const TerrainProgramFeatures& features) {
    QV_TRY_ASSIGN(program, preprocess_terrain_shader(device, false));
    const std::string source = visibility_program(program, shaders::kTerrainVisibilityResolvePath);
    QV_TRY_ASSIGN(layout, gpu::create_pipeline_layout(device, "terrain.visbuffer.resolve.pipeline_layout",
                                                      {l.main, l.lights, l.ibl, l.shadow, l.atmosphere,
                                                       l.water_reflection, l.material_layer, &geometry_layout}));
    return terrain_pipeline(device, "terrain_visbuffer_resolve.shader", source, std::move(layout),
                            "terrain.visbuffer.resolve.pipeline", "vs_clipmap_main", clipmap_vertex_layout(),
                            "fs_visibility_geometry", color_format, depth_state(false, WGPUCompareFunction_Equal), 1,
                            features);
}

Result<gpu::RenderPipeline> create_fullscreen_blit_pipeline(
    const gpu::Device& device, const gpu::BindGroupLayout& layout, WGPUTextureFormat format,
    std::uint32_t sample_count, const std::string& pipeline_label, const std::string& module_label,
    const std::string& source, std::optional<gpu::DepthStencilState> depth_stencil, const char* fragment_entry) {
    QV_TRY_ASSIGN(module, gpu::resources::shader_registry::create_labeled_shader_module(device, module_label, source));
    QV_TRY_ASSIGN(pipeline_layout, gpu::create_pipeline_layout(device, "terrain.blit.pipeline_layout", {&layout}));
    gpu::RenderPipelineSpec spec;
    spec.label = pipeline_label;
    spec.layout = std::move(pipeline_layout);
    spec.vertex = {module.module, "vs_main"};
    spec.fragment = gpu::ShaderStage{module.module, fragment_entry};
    spec.targets = {{.format = format}};
    spec.cull = WGPUCullMode_None;
    spec.depth_stencil = depth_stencil;
    spec.multisample.count = sample_count;
    return gpu::resources::shader_registry::create_render_pipeline_scoped(device, spec);
}

Result<gpu::RenderPipeline> create_blit_pipeline(const gpu::Device& device, const gpu::BindGroupLayout& layout,
                                                 WGPUTextureFormat format) {
    return create_fullscreen_blit_pipeline(device, layout, format, 1, "terrain.blit.pipeline", "terrain.blit.shader",
                                           std::string(shaders::required_text(shaders::kTerrainBlitPath)), std::nullopt);
}

Result<gpu::RenderPipeline> create_depth_blit_pipeline(const gpu::Device& device, const gpu::BindGroupLayout& layout,
                                                       WGPUTextureFormat format, std::uint32_t sample_count) {
    return create_fullscreen_blit_pipeline(device, layout, format, sample_count, "terrain.blit.depth.pipeline",
                                           "terrain.blit.depth.shader", shaders::terrain_sky_background_blit_source(),
                                           depth_state(false, WGPUCompareFunction_Always));
}

Result<gpu::RenderPipeline> create_normal_blit_pipeline(const gpu::Device& device, const gpu::BindGroupLayout& layout,
                                                        WGPUTextureFormat format) {
    return create_fullscreen_blit_pipeline(device, layout, format, 1, "terrain.blit.normal.pipeline",
                                           "terrain.blit.normal.shader",
                                           std::string(shaders::required_text(shaders::kTerrainBlitPath)),
                                           std::nullopt, "fs_normal");
}

Result<gpu::RenderPipeline> create_voduza_depth_blit_pipeline(const gpu::Device& device,
                                                              const gpu::BindGroupLayout& layout,
                                                              WGPUTextureFormat format, std::uint32_t sample_count) {
    return create_fullscreen_blit_pipeline(device, layout, format, sample_count, "terrain.voduza.blit.depth.pipeline",
                                           "terrain.voduza.blit.shader", shaders::terrain_voduza_blit_source(),
                                           depth_state(false, WGPUCompareFunction_Always));
}

}  // namespace qv::terrain::renderer
