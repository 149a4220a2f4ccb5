// Render and compute pipelines from plain descriptions: shader stages, vertex
// layouts, primitive state, colour targets with blending and write masks,
// depth-stencil state with comparison and bias, and multisampling.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::gpu {

// A value for one of the module's `override` declarations, by name: numbers
// and booleans alike as a double (0 is false).
struct PipelineConstant {
    std::string name;
    double value = 0.0;
};

// An entry point of a compiled module, with the values of the overrides it
// sets (the rest keep their defaults in the text).
struct ShaderStage {
    ShaderModule module;
    std::string entry_point;
    std::vector<PipelineConstant> constants;
};

struct VertexAttribute {
    WGPUVertexFormat format = WGPUVertexFormat_Float32x3;
    std::uint64_t offset = 0;
    std::uint32_t location = 0;
};

// One vertex buffer slot: its stride and the attributes read from it.
struct VertexBufferLayout {
    std::uint64_t stride = 0;
    WGPUVertexStepMode step = WGPUVertexStepMode_Vertex;
    std::vector<VertexAttribute> attributes;
};

struct BlendComponent {
    WGPUBlendOperation operation = WGPUBlendOperation_Add;
    WGPUBlendFactor source = WGPUBlendFactor_One;
    WGPUBlendFactor destination = WGPUBlendFactor_Zero;
};

struct BlendState {
    BlendComponent color;
    BlendComponent alpha;
};

// Source over destination with straight alpha, and with premultiplied alpha.
BlendState alpha_blending() noexcept;
BlendState premultiplied_alpha_blending() noexcept;
// Source added to destination.
BlendState additive_blending() noexcept;

struct ColorTarget {
    WGPUTextureFormat format = WGPUTextureFormat_RGBA8Unorm;
    std::optional<BlendState> blend;  // none: the fragment's value replaces the target's
    WGPUColorWriteMask write_mask = WGPUColorWriteMask_All;
};

struct StencilFace {
    WGPUCompareFunction compare = WGPUCompareFunction_Always;
    WGPUStencilOperation fail = WGPUStencilOperation_Keep;
    WGPUStencilOperation depth_fail = WGPUStencilOperation_Keep;
    WGPUStencilOperation pass = WGPUStencilOperation_Keep;
};

struct DepthStencilState {
    WGPUTextureFormat format = WGPUTextureFormat_Depth32Float;
    bool depth_write = true;
    WGPUCompareFunction depth_compare = WGPUCompareFunction_Less;
    // Constant and slope-scaled depth bias, and the bias's clamp (0: none).
    std::int32_t depth_bias = 0;
    float depth_bias_slope_scale = 0.0f;
    float depth_bias_clamp = 0.0f;
    StencilFace stencil_front;
    StencilFace stencil_back;
    std::uint32_t stencil_read_mask = 0xFFFFFFFFu;
    std::uint32_t stencil_write_mask = 0xFFFFFFFFu;
};

struct MultisampleState {
    std::uint32_t count = 1;
    std::uint32_t mask = 0xFFFFFFFFu;
    bool alpha_to_coverage = false;
};

struct RenderPipelineSpec {
    // Pipelines need a stable label: it names them in errors and records.
    std::string label;
    // Empty: the layout is derived from the shaders (read it back with
    // bind_group_layout_of).
    PipelineLayout layout;
    ShaderStage vertex;
    std::vector<VertexBufferLayout> vertex_buffers;
    // None: a depth-only pipeline. A fragment stage without colour targets
    // may still write depth (frag_depth) or discard.
    std::optional<ShaderStage> fragment;
    std::vector<ColorTarget> targets;
    WGPUPrimitiveTopology topology = WGPUPrimitiveTopology_TriangleList;
    // For strip topologies drawn with an index buffer.
    WGPUIndexFormat strip_index_format = WGPUIndexFormat_Undefined;
    WGPUFrontFace front_face = WGPUFrontFace_CCW;
    WGPUCullMode cull = WGPUCullMode_None;
    bool unclipped_depth = false;
    std::optional<DepthStencilState> depth_stencil;
    MultisampleState multisample;
};

struct ComputePipelineSpec {
    std::string label;
    // Empty: derived from the shader.
    PipelineLayout layout;
    ShaderStage compute;
};

// A description without a label, shader module or entry point, with colour targets
// but no fragment stage, or with a sample count other than
// 1, 2, 4, 8 or 16 is refused (InvalidArgument); what the device refuses (entry points
// that do not match, layouts that do not fit the shaders) is a Render error
// "creating render pipeline 'label' failed: <the device's text>".
// A description equal in every field to one this device already built
// returns that pipeline instead of compiling again (gpu/webgpu/object_cache.hpp).
Result<RenderPipeline> create_render_pipeline(const Device& device, const RenderPipelineSpec& spec);
Result<ComputePipeline> create_compute_pipeline(const Device& device, const ComputePipelineSpec& spec);

// A render pipeline compiled on a thread of its own while the caller goes
// on; take() hands it over, as create_render_pipeline would have (the same
// object, kept in the same cache, the same errors).
//
// The compile opens no validation scope: what the device refuses there
// reaches the device's uncaptured-error handler, never a scope another
// thread has open meanwhile (ValidationScope, gpu/webgpu/sync.hpp), so no
// caller mistakes the compile's refusal for its own. take() checks the
// pipeline on the caller's thread (asking an invalid pipeline for its first
// group layout is an error); one that fails the check (or has no group at
// all) is compiled again the ordinary way, which names the device's error.
// Nothing is compiled on the side when the description is refused before
// the device sees it or the device already keeps it: take() then returns
// what create_render_pipeline does.
// A start of a description equal in every field to one whose compile on
// the same device still has an owner shares that compile: each owner takes
// once, all of them the same pipeline, and one owner dropped leaves the
// compile to the others.
class BackgroundRenderPipeline {
public:
    static BackgroundRenderPipeline start(const Device& device, RenderPipelineSpec spec);
    BackgroundRenderPipeline(BackgroundRenderPipeline&&) noexcept;
    BackgroundRenderPipeline& operator=(BackgroundRenderPipeline&&) noexcept;
    ~BackgroundRenderPipeline();  // waits for the compile (not in a forked child)

    // Whether a compile was started on another thread, by this owner or
    // one it shares with (until take()).
    bool running() const noexcept;
    // Whether that compile is still going on its thread: dropping an owner
    // whose compile is over waits for nothing.
    bool compiling() const noexcept;
    // Once only; a second call is an InvalidArgument error.
    Result<RenderPipeline> take();

private:
    struct State;
    explicit BackgroundRenderPipeline(std::unique_ptr<State> state);
    bool started_in_another_process() const noexcept;
    // Joins the compile and drops the state; a forked child abandons both.
    void release_state() noexcept;
    std::unique_ptr<State> state_;
};

// How many side compiles are running in the process. Those still running
// when the process exits are waited for (60 s at most) before its statics
// are torn down, even when their owner is never destroyed.
std::size_t side_compiles_running();
// How many side compiles the process has started, a shared one once.
std::size_t side_compiles_started();

// The layout of bind group `index` of a pipeline created with a derived layout.
BindGroupLayout bind_group_layout_of(const RenderPipeline& pipeline, std::uint32_t index);
BindGroupLayout bind_group_layout_of(const ComputePipeline& pipeline, std::uint32_t index);

}  // namespace qv::gpu
