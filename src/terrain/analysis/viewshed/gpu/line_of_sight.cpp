/*
 * Runs the two line-of-sight compute passes and turns their mapped output into host vectors. Both
 * public functions take the same path: check their own inputs, let prepare validate the rest and
 * build the pyramid, create buffers, pipeline and bind group, then let run_and_map execute the
 * pass and decode the bytes it returns. A failure at any step returns at once. The GPU objects are
 * locals handed on by reference, so they have to live until the result has been copied out.
 */
#include "terrain/analysis/viewshed/gpu/line_of_sight.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "gpu/context/gpu_context.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/mapping.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/sync.hpp"
#include "render/terrain_minmax/minmax_pyramid.hpp"
#include "shaders/library.hpp"

namespace qv::terrain::analysis::viewshed {

namespace {

// One shader file holds both entry points, so a change to the uniform block or to the pyramid
// bindings affects both analyses.
constexpr const char* kShaderPath = "src/shaders/terrain_viewshed.wgsl";
// Has to equal the workgroup size the shader declares in x and y, otherwise the dispatch covers
// the wrong number of cells.
constexpr std::uint32_t kWorkgroupSide = 8;
constexpr WGPUShaderStage kCompute = WGPUShaderStage_Compute;

// The labels and messages of one of the two analyses.
struct PassNames {
    const char* prefix;         // "zadora.viewshed" or "zadora.shadow_mask"
    const char* failure_name;   // "viewshed" or "shadow-mask", in messages
    const char* entry_point;
};
constexpr PassNames kViewshed{"zadora.viewshed", "viewshed", "main"};
constexpr PassNames kShadowMask{"zadora.shadow_mask", "shadow-mask", "shadow_mask_main"};

// Gives each GPU object a name made of analysis and role, which tells them apart in WebGPU's error
// messages.
std::string label(const PassNames& names, const char* suffix) { return std::string(names.prefix) + "." + suffix; }

// The request checks, then the GPU context, uniform block and pyramid
// every pass of either analysis starts from.
struct PassInputs {
    // Not owned: it points at the shared context, which has to outlive this struct.
    const gpu::context::GpuContext* context;
    ViewshedUniforms uniforms;
    render::terrain_minmax::TerrainMinMaxPyramid pyramid;
};

// per_cell_inputs is the number of the analysis's own input records, which must equal the number
// of cells. inputs_finite is the caller's verdict on their values, passed as a flag because the
// record type differs between the two analyses.
Result<PassInputs> prepare(std::span<const float> heights, std::size_t per_cell_inputs, bool inputs_finite,
                           const ViewshedParams& params) {
    // Runs before the GPU context is requested, so a bad request is refused even where no device
    // is available.
    auto physics = validate_common(heights, per_cell_inputs, inputs_finite, params);
    if (!physics.ok()) return unexpected(Error::render(physics.error()));
    auto context = gpu::context::try_ctx();
    QV_TRY(context);
    const gpu::context::GpuContext& ctx = **context;
    auto pyramid = render::terrain_minmax::TerrainMinMaxPyramid::from_heightfield_packed(ctx.device(), ctx.queue(), heights,
                                                                                  params.width, params.height);
    QV_TRY(pyramid);
    return PassInputs{&ctx, make_uniforms(params, *physics), std::move(*pyramid)};
}

// An unfilterable float texture can be loaded texel by texel but not read through a filtering
// sampler, so the shader gets stored values and no blends of neighbours.
WGPUBindGroupLayoutEntry unfilterable_texture(std::uint32_t binding) {
    return gpu::texture_layout_entry(binding, kCompute, WGPUTextureSampleType_UnfilterableFloat,
                                     WGPUTextureViewDimension_2D);
}

// Module, layouts and pipeline of one analysis: binding 0 the uniforms, the
// two storage buffers given, 6 and 7 the pyramid's textures.
struct Pipeline {
    // Kept beside the pipeline because the bind group has to be created from the same layout.
    gpu::BindGroupLayout layout;
    gpu::ComputePipeline pipeline;
};

// The viewshed passes bindings 2 and 3, the shadow mask 4 and 5. Each number has to agree in three
// places: the shader, this layout and the entries of the caller's bind group; WebGPU rejects a
// group that does not fit its layout.
Result<Pipeline> create_pipeline(const gpu::Device& device, const PassNames& names, std::uint32_t input_binding,
                                 std::uint32_t output_binding) {
    auto module = gpu::resources::shader_registry::create_labeled_shader_module(device, label(names, "shader"),
                                                                shaders::with_determinism_include(kShaderPath));
    QV_TRY(module);
    auto layout = gpu::create_bind_group_layout(
        device, label(names, "bind_group_layout"),
        {gpu::buffer_layout_entry(0, kCompute, WGPUBufferBindingType_Uniform),
         gpu::buffer_layout_entry(input_binding, kCompute, WGPUBufferBindingType_ReadOnlyStorage),
         gpu::buffer_layout_entry(output_binding, kCompute, WGPUBufferBindingType_Storage), unfilterable_texture(6),
         unfilterable_texture(7)});
    QV_TRY(layout);
    auto pipeline_layout = gpu::create_pipeline_layout(device, label(names, "pipeline_layout"), {&*layout});
    QV_TRY(pipeline_layout);
    auto pipeline = gpu::resources::shader_registry::create_compute_pipeline_scoped(
        device, {.label = label(names, "pipeline"), .layout = *pipeline_layout,
                 .compute = {module->module, names.entry_point}});
    // Wrapped so that the message says which of the two analyses failed.
    if (!pipeline)
        return unexpected(Error::render(std::string(names.failure_name) +
                                        " pipeline creation failed: " + pipeline.error().message()));
    return Pipeline{std::move(*layout), std::move(*pipeline)};
}

// Runs one dispatch over the grid, copies `output` into `readback` and maps
// it; the mapping's bytes are the result.
Result<gpu::BufferMapping> run_and_map(const gpu::Device& device, const gpu::Queue& queue, const PassNames& names,
                                       const Pipeline& pipeline, const gpu::BindGroup& group,
                                       const ViewshedParams& params, const gpu::resources::TrackedBuffer& output,
                                       const gpu::resources::TrackedBuffer& readback) {
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, label(names, "encoder"));
    {
        // The inner block ends the pass before the copy is recorded: WebGPU allows no buffer copy
        // on an encoder while a pass is open.
        gpu::ComputePass pass = gpu::begin_compute_pass(encoder, label(names, "pass"));
        pass.set_pipeline(pipeline.pipeline);
        pass.set_bind_group(0, group);
        // One invocation per cell, in whole groups: a 100 x 60 grid needs 13 x 8 groups, which
        // span 104 x 64 invocations, so some fall outside the grid.
        pass.dispatch(gpu::workgroups_for(params.width, kWorkgroupSide),
                      gpu::workgroups_for(params.height, kWorkgroupSide), 1);
    }
    // WebGPU cannot map a storage buffer for reading directly, hence the detour through readback.
    // The whole output is copied, so readback must be at least as large; both callers size the
    // pair alike.
    gpu::copy_buffer_to_buffer(encoder, output.buffer(), 0, readback.buffer(), 0, output.size());
    auto commands = gpu::finish_commands(device, encoder);
    QV_TRY(commands);
    gpu::submit(queue, {&*commands});

    // The request only registers the mapping. The poll below waits for the submitted work and lets
    // the answer arrive, so reading the outcome before it would find none.
    auto mapping = gpu::BufferMapping::request(device, readback.buffer(), gpu::MapMode::Read, 0, readback.size());
    QV_TRY(mapping);
    gpu::poll(device, gpu::PollMode::UntilIdle);
    const auto outcome = mapping->outcome();
    if (!outcome)
        return unexpected(Error::readback(std::string(names.failure_name) +
                                          " callback failed: the mapping was never answered"));
    // The message may be empty; the status name then takes its place, so the error still carries a
    // reason.
    if (outcome->status != gpu::MapStatus::Success) {
        const std::string why =
            outcome->message.empty() ? std::string(gpu::map_status_name(outcome->status)) : outcome->message;
        return unexpected(Error::readback(std::string(names.failure_name) + " map failed: " + why));
    }
    // The caller takes over the mapping and releases it after copying. Its bytes lie in the
    // readback buffer, which must outlive it.
    return std::move(*mapping);
}

// T is deduced from a span argument only, so a vector has to be wrapped in a std::span first, as
// compute_shadow_mask does with its zeros.
template <class T>
std::span<const std::uint8_t> bytes_of_span(std::span<const T> values) {
    return gpu::bytes_of(values);
}

}  // namespace

Result<ViewshedOutput> compute_viewshed(std::span<const float> heights,
                                        std::span<const std::array<float, 2>> geodesic_positions,
                                        const ViewshedParams& params) {
    // An empty list counts as finite here; the length comparison in validate_common then refuses
    // it.
    const bool finite = std::all_of(geodesic_positions.begin(), geodesic_positions.end(), [](const auto& p) {
        return std::isfinite(p[0]) && std::isfinite(p[1]);
    });
    auto inputs = prepare(heights, geodesic_positions.size(), finite, params);
    QV_TRY(inputs);
    const gpu::Device& device = inputs->context->device();
    const gpu::Queue& queue = inputs->context->queue();
    const std::uint64_t cells = std::uint64_t{params.width} * params.height;

    auto uniforms = gpu::resources::tracked_create_buffer_init(
        device, {.label = label(kViewshed, "uniforms"), .contents = gpu::bytes_of(inputs->uniforms),
                 .usage = WGPUBufferUsage_Uniform});
    QV_TRY(uniforms);
    auto positions = gpu::resources::tracked_create_buffer_init(
        device, {.label = label(kViewshed, "geodesic_positions"), .contents = bytes_of_span(geodesic_positions),
                 .usage = WGPUBufferUsage_Storage});
    QV_TRY(positions);
    // Holds one ViewshedCell per sample. The struct must match the shader's record byte for byte,
    // since the result is copied into it with memcpy.
    auto output = gpu::resources::tracked_create_buffer(
        device, gpu::storage_buffer(label(kViewshed, "output"), cells * sizeof(ViewshedCell), WGPUBufferUsage_CopySrc));
    QV_TRY(output);
    auto readback = gpu::resources::tracked_create_buffer(
        device, gpu::readback_buffer(label(kViewshed, "readback"), cells * sizeof(ViewshedCell)));
    QV_TRY(readback);

    auto pipeline = create_pipeline(device, kViewshed, 2, 3);
    QV_TRY(pipeline);
    const gpu::TextureView height_view = inputs->pyramid.height_texture().create_view();
    const gpu::TextureView minmax_view = inputs->pyramid.minmax_texture().create_view();
    auto group = gpu::create_bind_group(device, label(kViewshed, "bind_group"), pipeline->layout,
                                        {gpu::buffer_entry(0, uniforms->buffer()),
                                         gpu::buffer_entry(2, positions->buffer()),
                                         gpu::buffer_entry(3, output->buffer()), gpu::view_entry(6, height_view),
                                         gpu::view_entry(7, minmax_view)});
    QV_TRY(group);
    auto mapping = run_and_map(device, queue, kViewshed, *pipeline, *group, params, *output, *readback);
    QV_TRY(mapping);

    const std::span<const std::uint8_t> bytes = mapping->bytes();
    // Guards the memcpy below, which would otherwise read past the end of the mapping. A longer
    // range is accepted and its tail ignored.
    if (bytes.size() < cells * sizeof(ViewshedCell))
        return unexpected(Error::readback("viewshed map failed: the mapped range is shorter than the output"));
    std::vector<ViewshedCell> records(static_cast<std::size_t>(cells));
    std::memcpy(records.data(), bytes.data(), records.size() * sizeof(ViewshedCell));
    // The records are a copy by now; bytes points into the mapping and must not be used after this
    // line.
    mapping->release();
    // 0 and 1 are ordinary verdicts; a larger value marks a sample whose geodesic left the grid.
    // This has to be tested before the conversion below, where != 0 would turn the mark into
    // visible.
    if (std::any_of(records.begin(), records.end(), [](const ViewshedCell& c) { return c.visible > 1; }))
        return unexpected(Error::render("viewshed geodesic leaves the DEM footprint"));

    ViewshedOutput out;
    out.visible.reserve(records.size());
    out.curvature_drop_m.reserve(records.size());
    out.refraction_gain_m.reserve(records.size());
    out.horizon_distance_m.reserve(records.size());
    // Splits the records into parallel vectors, in which entry i always comes from record i.
    for (const ViewshedCell& cell : records) {
        out.visible.push_back(cell.visible != 0);
        out.curvature_drop_m.push_back(cell.curvature_drop_m);
        out.refraction_gain_m.push_back(cell.refraction_gain_m);
        out.horizon_distance_m.push_back(cell.horizon_distance_m);
    }
    return out;
}

Result<std::vector<bool>> compute_shadow_mask(std::span<const float> heights,
                                              std::span<const std::array<float, 4>> shadow_inputs,
                                              const ViewshedParams& params) {
    // One side is widened before the multiplication, so with a 64-bit size_t the product of two
    // 32-bit sides cannot wrap.
    const std::size_t cells = std::size_t{params.width} * params.height;
    const bool finite = std::all_of(shadow_inputs.begin(), shadow_inputs.end(), [](const auto& v) {
        return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
    });
    // Tested ahead of prepare to give a message about the solar inputs, since the refusals there
    // speak of geodesic positions; this is why prepare is then given a plain true. A 0 x 0 request
    // without inputs passes here and is refused there, as each side must be at least 2.
    if (shadow_inputs.size() != cells || !finite)
        return unexpected(Error::render("shadow-mask geodetic/solar inputs do not match the DEM"));
    auto inputs = prepare(heights, shadow_inputs.size(), true, params);
    QV_TRY(inputs);
    const gpu::Device& device = inputs->context->device();
    const gpu::Queue& queue = inputs->context->queue();
    // One bit per cell, rounded up to whole words: 70 cells take (70 + 31) / 32 = 3 words, and 26
    // bits of the last one stay unused.
    const std::size_t words = (cells + 31) / 32;

    auto uniforms = gpu::resources::tracked_create_buffer_init(
        device, {.label = label(kShadowMask, "uniforms"), .contents = gpu::bytes_of(inputs->uniforms),
                 .usage = WGPUBufferUsage_Uniform});
    QV_TRY(uniforms);
    auto sun = gpu::resources::tracked_create_buffer_init(
        device, {.label = label(kShadowMask, "inputs"), .contents = bytes_of_span(shadow_inputs),
                 .usage = WGPUBufferUsage_Storage});
    QV_TRY(sun);
    // Zero-filled: the shader only ever sets the bits of lit cells.
    const std::vector<std::uint32_t> zeros(words, 0);
    auto output = gpu::resources::tracked_create_buffer_init(
        device, {.label = label(kShadowMask, "output"), .contents = bytes_of_span(std::span<const std::uint32_t>(zeros)),
                 .usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc});
    QV_TRY(output);
    auto readback = gpu::resources::tracked_create_buffer(
        device, gpu::readback_buffer(label(kShadowMask, "readback"), words * sizeof(std::uint32_t)));
    QV_TRY(readback);

    auto pipeline = create_pipeline(device, kShadowMask, 4, 5);
    QV_TRY(pipeline);
    const gpu::TextureView height_view = inputs->pyramid.height_texture().create_view();
    const gpu::TextureView minmax_view = inputs->pyramid.minmax_texture().create_view();
    auto group = gpu::create_bind_group(device, label(kShadowMask, "bind_group"), pipeline->layout,
                                        {gpu::buffer_entry(0, uniforms->buffer()), gpu::buffer_entry(4, sun->buffer()),
                                         gpu::buffer_entry(5, output->buffer()), gpu::view_entry(6, height_view),
                                         gpu::view_entry(7, minmax_view)});
    QV_TRY(group);
    auto mapping = run_and_map(device, queue, kShadowMask, *pipeline, *group, params, *output, *readback);
    QV_TRY(mapping);

    const std::span<const std::uint8_t> bytes = mapping->bytes();
    if (bytes.size() < words * sizeof(std::uint32_t))
        return unexpected(Error::readback("shadow-mask map failed: the mapped range is shorter than the output"));
    std::vector<std::uint32_t> bits(words);
    std::memcpy(bits.data(), bytes.data(), words * sizeof(std::uint32_t));
    mapping->release();
    std::vector<bool> lit(cells);
    // Cell i is bit i % 32, counted from the lowest, of word i / 32: cell 69 is bit 5 of word 2.
    // The shader has to pack in the same order.
    for (std::size_t i = 0; i < cells; ++i) lit[i] = ((bits[i / 32] >> (i % 32)) & 1u) != 0;
    return lit;
}

}  // namespace qv::terrain::analysis::viewshed
