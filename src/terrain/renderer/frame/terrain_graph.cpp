#include "terrain/renderer/frame/terrain_graph.hpp"

#include <algorithm>

#include "gpu/render_graph/graph_builder.hpp"
#include "terrain/renderer/frame/frame_passes.hpp"
#include "terrain/renderer/scene/targets.hpp"
#include "terrain/renderer/base/try_assign.hpp"

namespace qv::terrain::renderer {

namespace {

using gpu::render_graph::ResourceClass;
using gpu::render_graph::ResourceDesc;

using gpu::render_graph::kCopyDst;
using gpu::render_graph::kCopySrc;
constexpr std::uint32_t kSampled = gpu::render_graph::kTextureBinding;
constexpr std::uint32_t kAttachment = gpu::render_graph::kRenderAttachment;

ResourceDesc texture(std::string label, std::uint32_t w, std::uint32_t h, std::uint32_t layers, std::uint32_t usage,
                     WGPUTextureFormat format, ResourceClass cls, bool transient) {
    ResourceDesc d;
    d.label = std::move(label);
    d.extent = gpu::render_graph::Extent3d{w, h, layers};
    d.usage = usage;
    d.format = static_cast<std::uint32_t>(format);
    d.transient = transient;
    d.resource_class = cls;
    return d;
}

}  // namespace

std::vector<std::uint8_t> pipeline_material(std::string_view pass, WGPUTextureFormat color_format, std::uint8_t flag) {
    constexpr std::string_view kPrefix = "quarvex.terrain.pipeline-declaration/v1";
    std::vector<std::uint8_t> out(kPrefix.begin(), kPrefix.end());
    out.push_back(0);  // the declaration's own terminator, 40 bytes in all
    out.insert(out.end(), pass.begin(), pass.end());
    out.push_back(0);
    const std::string format = format_debug_name(color_format);
    out.insert(out.end(), format.begin(), format.end());
    out.push_back(flag);
    return out;
}

Result<TerrainGraph> build_terrain_render_graph(const TerrainGraphInputs& in) {
    gpu::render_graph::RendererGraphBuilder builder;
    TerrainGraph graph;
    graph.height_input = builder.add_resource(texture("terrain.height.input", in.heights_width, in.heights_height, 1,
                                                      kCopyDst | kSampled, WGPUTextureFormat_R32Float,
                                                      ResourceClass::SampledTexture, false));
    ResourceDesc uniforms;
    uniforms.label = "terrain.prepared.uniforms";
    uniforms.size = std::max<std::uint64_t>(1, in.uniform_bytes);
    uniforms.transient = true;
    uniforms.resource_class = ResourceClass::UniformBuffer;
    graph.prepared_uniforms = builder.add_resource(uniforms);
    graph.shadow_depth = builder.add_resource(texture("terrain.shadow.depth", in.shadow_map_size, in.shadow_map_size,
                                                      std::max(1u, in.cascade_count),
                                                      kCopySrc | kCopyDst | kSampled | kAttachment,
                                                      WGPUTextureFormat_Depth32Float, ResourceClass::DepthTarget, true));
    graph.forward_beauty = builder.add_resource(texture("terrain.forward.beauty", in.render_width, in.render_height, 1,
                                                        kCopySrc | kCopyDst | kSampled | kAttachment, in.color_format,
                                                        ResourceClass::ColorTarget, true));
    if (in.aov) {
        graph.forward_aov = builder.add_resource(texture("terrain.forward.aov", in.render_width, in.render_height, 1,
                                                         kCopySrc | kSampled | kAttachment, WGPUTextureFormat_RGBA32Float,
                                                         ResourceClass::ColorTarget, true));
    }
    graph.resolve_output = builder.add_resource(texture("terrain.resolve.output", in.output_width, in.output_height, 1,
                                                        kCopySrc | kCopyDst | kSampled | kAttachment, in.color_format,
                                                        ResourceClass::ColorTarget, false));
    const std::uint8_t flag = in.aov ? 1 : 0;
    for (const FramePass* pass : frame_passes(in.aov)) {
        const std::string name(pass->name());
        QV_TRY(builder.add_pass(name, [&](gpu::render_graph::PassDesc& p) -> Result<void> {
            PassDeclaration declared = pass->declare(graph, in);
            p.reads = std::move(declared.reads);
            p.writes = std::move(declared.writes);
            p.pipeline_descriptor = pipeline_material(name, in.color_format, flag);
            p.parameter_bytes = std::move(declared.parameters);
            if (!in.cache_declared) p.cache_disabled_reason = std::string(kTerrainCacheUnavailable);
            return {};
        }));
    }
    QV_TRY_ASSIGN(plan, std::move(builder).compile());
    graph.plan = std::move(plan);
    return graph;
}

}  // namespace qv::terrain::renderer
