/*
 * Turns vector geometry into colour on the GPU in three compute stages: binning fills per-tile
 * counters and index lists, rasterizing writes a coverage word for each pixel and layer, and
 * resolving combines those with the layer colours. Each stage builds its pipelines, then prepares
 * buffers and bind groups for one geometry, then records commands into an encoder. Raster reads
 * the primitives held by the bins, resolve reads the raster output, and the same error words are
 * bound writable in all three, so encoding has to go bin, raster, resolve. Dispatch records and
 * resolve pixels are split into windows that one binding and one dispatch can take.
 */
#include "render/vector_coverage/coverage_stages.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <utility>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "render/vector_coverage/coverage_try.hpp"

namespace qv::render::vector_coverage {
namespace {

namespace cov = ::qv::vector::coverage;

// Items counted to one workgroup. Dispatch sizes and the window limit are both worked out from it,
// so it has to match the workgroup size the shaders declare; otherwise some items would go
// unvisited or be dispatched for nothing.
constexpr std::uint32_t kCoverageWorkgroup = 64;
constexpr WGPUShaderStage kCoverageCompute = WGPUShaderStage_Compute;
constexpr WGPUBufferBindingType kCoverageRead = WGPUBufferBindingType_ReadOnlyStorage;
constexpr WGPUBufferBindingType kCoverageWrite = WGPUBufferBindingType_Storage;
constexpr WGPUBufferBindingType kCoverageUniform = WGPUBufferBindingType_Uniform;
// Bound for counts and indices handed to the shaders as 32-bit words. The checks against it come
// before the narrowing casts, which would otherwise drop the high bits silently.
constexpr std::uint64_t kU32Max = 0xffffffffull;

// A view, not a copy: the source array has to stay alive until the buffer creation that reads
// these bytes has returned.
template <class T>
std::span<const std::uint8_t> coverage_bytes_of(std::span<const T> values) {
    return {reinterpret_cast<const std::uint8_t*>(values.data()), values.size_bytes()};
}

// A storage buffer made with its contents, or with `empty_size` zero bytes
// when there are none (bindings must not be empty).
Result<gpu::resources::TrackedBuffer> coverage_list_buffer(const gpu::Device& device, const char* label,
                                                      std::span<const std::uint8_t> contents,
                                                      std::uint64_t empty_size, WGPUBufferUsage usage) {
    if (contents.empty()) {
        // Static, so the span set below is still valid once this block ends. It also caps
        // empty_size at 64 bytes; a larger value would make the span run past the array.
        static constexpr std::array<std::uint8_t, 64> kZeros{};
        contents = std::span<const std::uint8_t>(kZeros.data(), empty_size);
    }
    return gpu::resources::tracked_create_buffer_init(device, {.label = label, .contents = contents, .usage = usage});
}

// The determinism include is listed ahead of the stage's own source, so all three stages are built
// with the same shared code.
Result<gpu::resources::shader_registry::LabeledShaderModule> coverage_module(const gpu::Device& device, std::string_view label,
                                                             std::string_view stage_path) {
    return gpu::resources::shader_registry::create_library_module(device, label, {"src/shaders/includes/determinism.wgsl", stage_path});
}

// Group 0 is the only bind group the stages use. The count is in items, not workgroups: 130 items
// take three workgroups of 64, so the last one has invocations beyond the end of the list.
void dispatch_coverage(gpu::ComputePass& pass, const gpu::ComputePipeline& pipeline, const gpu::BindGroup& group,
                       std::uint32_t count) {
    pass.set_pipeline(pipeline);
    pass.set_bind_group(0, group);
    pass.dispatch(gpu::workgroups_for(count, kCoverageWorkgroup));
}

// A buffer bound whole must fit one storage binding: past it the render is
// refused before anything is made, naming the buffer.
Result<void> check_whole_binding(const char* stage, const char* what, std::uint64_t bytes, const gpu::Limits& limits) {
    // Both limits apply, since a whole binding is as large as its buffer; the smaller one decides.
    // A size equal to the limit is still accepted.
    const std::uint64_t largest = std::min(limits.max_storage_buffer_binding_size, limits.max_buffer_size);
    if (bytes <= largest) return {};
    return unexpected(Error::budget(std::string(stage) + ": " + std::string(what) + " need " + std::to_string(bytes) +
                                    " bytes, over the device's storage binding of " + std::to_string(largest)));
}

Result<void> check_whole_binding(const char* what, std::uint64_t bytes, const gpu::Limits& limits) {
    return check_whole_binding("vector_coverage_raster_budget", what, bytes, limits);
}

// a + b, or nothing when it wraps.
bool add_checked(std::uint64_t& total, std::uint64_t value) {
    // Compared by subtraction because max - value cannot wrap, whereas total + value could. On
    // failure total keeps its old value.
    if (total > ~std::uint64_t{0} - value) return false;
    total += value;
    return true;
}

bool mul_checked(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
    // The zero test comes first to keep the division valid. With a = 2^33 the quotient is 2^31 -
    // 1, so b = 2^31 is refused: the product would be exactly 2^64 and wrap to 0. On failure out
    // is not written.
    if (a != 0 && b > ~std::uint64_t{0} / a) return false;
    out = a * b;
    return true;
}

// Gives both the needed bytes and the budget, so the log shows how far over a render was. Callers
// return it as an error instead of drawing part of the work.
std::string refusal(std::string_view stage, std::uint64_t required) {
    return std::string(stage) + ": required=" + std::to_string(required) +
           " budget=" + std::to_string(kCoverageRenderBudget) + "; refusing to truncate";
}

}  // namespace

Result<CoverageBinner> CoverageBinner::create(const gpu::Device& device) {
    QV_TRY_ASSIGN(shader, coverage_module(device, "vector_coverage_bin.wgsl", "src/shaders/vector_coverage/bin.wgsl"));
    // The slot numbers and kinds here are a contract with bin.wgsl and with the bind group made in
    // create_bins: primitives, parameters, tile counts, tile indices, error words. WebGPU rejects
    // a bind group whose entries differ from the layout, so a change goes into all three places.
    QV_TRY_ASSIGN(layout, gpu::create_bind_group_layout(
                              device, "zk.Vector.Coverage.Bin.BindGroupLayout",
                              {gpu::buffer_layout_entry(0, kCoverageCompute, kCoverageRead),
                               gpu::buffer_layout_entry(1, kCoverageCompute, kCoverageUniform),
                               gpu::buffer_layout_entry(2, kCoverageCompute, kCoverageWrite),
                               gpu::buffer_layout_entry(3, kCoverageCompute, kCoverageWrite),
                               gpu::buffer_layout_entry(4, kCoverageCompute, kCoverageWrite)}));
    QV_TRY_ASSIGN(pipeline_layout, gpu::create_pipeline_layout(device, "zk.Vector.Coverage.Bin.PipelineLayout", {&layout}));
    QV_TRY_ASSIGN(pipeline, gpu::resources::shader_registry::create_compute_pipeline_scoped(
                                device, {"zk.Vector.Coverage.Bin.Pipeline", std::move(pipeline_layout),
                                         {shader.module, "main"}}));
    return CoverageBinner(std::move(shader), std::move(layout), std::move(pipeline));
}

// Makes everything one bin pass binds, sized from the geometry and the layout. The returned bins
// own the buffers together with the bind group, and the later stages bind the primitives and error
// words from them instead of uploading their own.
Result<CoverageBins> CoverageBinner::create_bins(const gpu::Device& device, const cov::CoverageGeometry& geometry,
                                                 const cov::BinLayout& layout) const {
    // Every bin buffer is bound whole.
    QV_TRY_ASSIGN(limits, gpu::device_limits(device));
    QV_TRY(check_whole_binding("vector_coverage_bin_budget", "tile indices", layout.membership_capacity * 4, limits));
    QV_TRY(check_whole_binding("vector_coverage_bin_budget", "records", geometry.primitives.size() * 64, limits));
    // One 32-bit counter for each tile of each layer. The first factor is widened before
    // multiplying, so the product is formed in 64 bits: 3600 tiles and 10 layers give 144000
    // bytes.
    QV_TRY(check_whole_binding("vector_coverage_bin_budget", "tile counters",
                               std::uint64_t{layout.tile_count} * layout.layer_count * 4, limits));
    // CopyDst is what lets encode clear these buffers; CopySrc lets their contents be copied out
    // after the pass.
    constexpr WGPUBufferUsage kCounters =
        WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc;
    QV_TRY_ASSIGN(primitives, coverage_list_buffer(device, "zk.Vector.Coverage.Primitives",
                                                   coverage_bytes_of(std::span<const cov::PrimitiveRecord>(
                                                       geometry.primitives)),
                                                   64, WGPUBufferUsage_Storage));
    // At least one word even with no tiles or layers, because WebGPU does not accept an empty
    // binding.
    const std::uint64_t counters = std::max<std::uint64_t>(
        std::uint64_t{layout.tile_count} * layout.layer_count * 4, 4);
    QV_TRY_ASSIGN(tile_counts, gpu::resources::tracked_create_buffer(
                                   device, {.label = "zk.Vector.Coverage.TileCounts", .size = counters, .usage = kCounters}));
    // One 32-bit index per membership. Unlike the counters, this buffer is not cleared by encode,
    // so a second encode on the same bins can start with earlier entries still in it.
    QV_TRY_ASSIGN(tile_indices,
                  gpu::resources::tracked_create_buffer(
                      device, {.label = "zk.Vector.Coverage.TileIndices",
                               .size = std::max<std::uint64_t>(layout.membership_capacity * 4, 4),
                               .usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst}));
    // Shared by all three stages: raster and resolve bind this same buffer as writable storage.
    // The bin encode is the one place here that clears it, so what a stage writes stays until the
    // next binning.
    QV_TRY_ASSIGN(error_words, gpu::resources::tracked_create_buffer(
                                   device, {.label = "zk.Vector.Coverage.BinOverflow", .size = 16, .usage = kCounters}));
    // Has to come before the cast below, which would turn 2^32 + 5 primitives into 5.
    if (geometry.primitives.size() > kU32Max) return unexpected(Error::budget("vector_coverage_bin_budget: primitive-count overflow"));
    const auto count = static_cast<std::uint32_t>(geometry.primitives.size());
    // Eight 32-bit words in the order the shader's uniform block reads them. Reordering them here
    // still compiles but feeds the shader the wrong values.
    const std::array<std::uint32_t, 8> params{geometry.width, geometry.height, layout.tile_columns, layout.tile_rows,
                                              layout.layer_count, layout.tile_capacity, count, 16};
    QV_TRY_ASSIGN(params_buffer, gpu::resources::tracked_create_buffer_init(
                                     device, {.label = "zk.Vector.Coverage.BinParams",
                                              .contents = coverage_bytes_of(std::span<const std::uint32_t>(params)),
                                              .usage = WGPUBufferUsage_Uniform}));
    QV_TRY_ASSIGN(group, gpu::create_bind_group(device, "zk.Vector.Coverage.Bin.BindGroup", layout_,
                                                {gpu::buffer_entry(0, primitives.buffer()),
                                                 gpu::buffer_entry(1, params_buffer.buffer()),
                                                 gpu::buffer_entry(2, tile_counts.buffer()),
                                                 gpu::buffer_entry(3, tile_indices.buffer()),
                                                 gpu::buffer_entry(4, error_words.buffer())}));
    return CoverageBins{std::move(primitives), std::move(tile_counts), std::move(tile_indices), std::move(error_words),
                        std::move(params_buffer), std::move(group), layout, count, counters};
}

// Records the binning for bins made by create_bins. The count that sizes the dispatch is the
// caller's argument, separate from the count stored in the parameter buffer, so a caller can pass
// zero to leave the dispatch out while the clears still happen.
void CoverageBinner::encode(const gpu::CommandEncoder& encoder, const CoverageBins& bins,
                            std::uint32_t primitive_count) const {
    // The clears come before the early return, so an empty render still ends with zero counters
    // and no old error words. They also have to precede the pass, since WebGPU does not allow a
    // buffer clear inside one.
    gpu::clear_buffer(encoder, bins.tile_counts.buffer());
    gpu::clear_buffer(encoder, bins.error_words.buffer());
    if (primitive_count == 0) return;
    gpu::resources::shader_registry::record_shader_use(shader_);
    gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "zk.Vector.Coverage.Bin.Pass");
    // One invocation a record and tile row (rows past a dispatch's reach
    // taken in strides of it).
    pass.set_pipeline(pipeline_);
    pass.set_bind_group(0, bins.bind_group);
    // X covers the records in workgroups of 64 and Y the tile rows: 130 records over 40 rows
    // dispatch 3 by 40. The lower clamp keeps Y from being zero, which would run nothing; the
    // upper one is WebGPU's default limit for workgroups in one dimension.
    pass.dispatch(gpu::workgroups_for(primitive_count, kCoverageWorkgroup),
                  std::clamp<std::uint32_t>(bins.layout.tile_rows, 1, 65535));
}

// Works out how many items of the given byte size one window may hold, and how many items make up
// one step of the storage offset alignment. With 16-byte items, a 256-byte alignment, a 128 MiB
// binding and 65535 workgroups, a step is 16 items; the binding allows 8388592 items, the dispatch
// 4194240, so a window holds 4194240. Callers pass a nonzero size, as it is a divisor.
CoverageWindowLimits coverage_window_limits(const gpu::Limits& limits, std::uint64_t bytes) {
    const std::uint64_t largest = std::min(limits.max_storage_buffer_binding_size, limits.max_buffer_size);
    // Raised to 1 so that a limit reported as zero still gives a usable step.
    const std::uint64_t alignment = std::max<std::uint64_t>(limits.min_storage_buffer_offset_alignment, 1);
    CoverageWindowLimits out;
    // Items larger than the alignment give a quotient of zero; one item is then the step.
    out.alignment_items = std::max<std::uint64_t>(alignment / bytes, 1);
    // One step is held back because a window is bound from its start rounded down, which can put
    // up to a step less one extra items in front. The comparison guards the unsigned subtraction:
    // when the binding holds no more than one step, the difference would be zero or wrap.
    const std::uint64_t by_binding = largest / bytes > out.alignment_items ? largest / bytes - out.alignment_items : 1;
    const std::uint64_t by_groups = std::uint64_t{std::max(limits.max_compute_workgroups_per_dimension, 1u)} *
                                    kCoverageWorkgroup;
    // Rounded down to whole steps, then raised to at least one step. The result is never zero,
    // which matters because the raster loop advances by it and would otherwise not end.
    out.items = std::max<std::uint64_t>(std::min(by_binding, by_groups) / out.alignment_items * out.alignment_items,
                                        out.alignment_items);
    return out;
}

// Adds up the bytes the bins and the raster stage need and refuses a total above the render
// budget. It allocates nothing, and prepare_compiled calls it before making any buffer. Each
// product or sum that depends on the pixel count is checked for wrapping, since a wrapped total
// could look small enough to pass.
Result<std::uint64_t> raster_required_bytes(const cov::CoverageGeometry& geometry, const cov::BinLayout& layout,
                                            const cov::CoverageRasterPlan& plan) {
    // Just the band's rows count, not the full image height. Both factors fit 32 bits, so this
    // product cannot wrap in 64.
    const std::uint64_t pixels = std::uint64_t{geometry.width} * plan.band.rows;
    std::uint64_t layer_pixels = 0, coverage = 0;
    if (!mul_checked(pixels, geometry.layers.size(), layer_pixels))
        return unexpected(Error::budget("vector_coverage_raster_budget: pixel-count overflow"));
    if (!mul_checked(layer_pixels, 4, coverage))
        return unexpected(Error::budget("vector_coverage_raster_budget: coverage-byte overflow"));
    // Starts from what the bin layout already claims, so the budget covers both stages together.
    std::uint64_t total = layout.required_bytes;
    // The minimums of 16 and 4 bytes match the zero-filled buffers made for empty lists. A list
    // that gains or loses a field has to be changed both here and where its buffer is made, or the
    // total no longer describes what is allocated.
    const std::uint64_t parts[] = {coverage,
                                   std::uint64_t{plan.dense_partial_count} * 4,
                                   plan.tile_baselines.size() * 4,
                                   plan.layer_rules.size() * 16,
                                   std::max<std::uint64_t>(plan.pixel_dispatch.size() * 16, 16),
                                   std::max<std::uint64_t>(plan.pixel_components.size() * 4, 4),
                                   std::max<std::uint64_t>(plan.components.size() * 16, 16),
                                   std::max<std::uint64_t>(plan.resolve_pixels.size() * 4, 4)};
    for (const std::uint64_t part : parts)
        if (!add_checked(total, part)) return unexpected(Error::budget("vector_coverage_raster_budget: total-byte overflow"));
    // Tests the room for the fixed 96 bytes before adding them, for the same reason as in
    // add_checked.
    if (total > ~std::uint64_t{0} - 96)
        return unexpected(Error::budget("vector_coverage_raster_budget: total-byte overflow"));
    total += 96;
    if (total > kCoverageRenderBudget) return unexpected(Error::budget(refusal("vector_coverage_raster_budget", total)));
    return total;
}

Result<CoverageRasterizer> CoverageRasterizer::create(const gpu::Device& device) {
    QV_TRY_ASSIGN(shader, coverage_module(device, "vector_coverage_raster.wgsl",
                                          "src/shaders/vector_coverage/raster.wgsl"));
    // Eight storage buffers and one uniform. Eight is WebGPU's default limit for storage buffers
    // in a shader stage, so another storage binding would need a device created with a higher
    // limit. The order has to match raster.wgsl and the bind groups made in prepare_compiled.
    std::array<WGPUBindGroupLayoutEntry, 9> entries{
        gpu::buffer_layout_entry(0, kCoverageCompute, kCoverageRead),
        gpu::buffer_layout_entry(1, kCoverageCompute, kCoverageRead),
        gpu::buffer_layout_entry(2, kCoverageCompute, kCoverageRead),
        gpu::buffer_layout_entry(3, kCoverageCompute, kCoverageUniform),
        gpu::buffer_layout_entry(4, kCoverageCompute, kCoverageWrite),
        gpu::buffer_layout_entry(5, kCoverageCompute, kCoverageWrite),
        gpu::buffer_layout_entry(6, kCoverageCompute, kCoverageRead),
        gpu::buffer_layout_entry(7, kCoverageCompute, kCoverageRead),
        gpu::buffer_layout_entry(8, kCoverageCompute, kCoverageRead)};
    QV_TRY_ASSIGN(layout, gpu::create_bind_group_layout(device, "zk.Vector.Coverage.Raster.BindGroupLayout",
                                                        std::span<const WGPUBindGroupLayoutEntry>(entries)));
    // The pipeline layouts made here are alike, one for each pipeline, because each is moved into
    // its pipeline's description. Since all four come from the same bind group layout, one
    // window's bind group fits any of the pipelines; encode depends on this when it runs dense
    // windows through two of them.
    QV_TRY_ASSIGN(general_layout,
                  gpu::create_pipeline_layout(device, "zk.Vector.Coverage.Raster.PipelineLayout", {&layout}));
    QV_TRY_ASSIGN(simple_layout,
                  gpu::create_pipeline_layout(device, "zk.Vector.Coverage.Raster.PipelineLayout", {&layout}));
    QV_TRY_ASSIGN(general, gpu::resources::shader_registry::create_compute_pipeline_scoped(
                               device, {"zk.Vector.Coverage.Raster.Pipeline", std::move(general_layout),
                                        {shader.module, "main"}}));
    QV_TRY_ASSIGN(simple, gpu::resources::shader_registry::create_compute_pipeline_scoped(
                              device, {"zk.Vector.Coverage.Raster.SimpleCapsulePipeline", std::move(simple_layout),
                                       {shader.module, "main_simple_capsule"}}));
    QV_TRY_ASSIGN(dense_layout,
                  gpu::create_pipeline_layout(device, "zk.Vector.Coverage.Raster.PipelineLayout", {&layout}));
    QV_TRY_ASSIGN(dense, gpu::resources::shader_registry::create_compute_pipeline_scoped(
                             device, {"zk.Vector.Coverage.Raster.DensePipeline", std::move(dense_layout),
                                      {shader.module, "main_dense"}}));
    QV_TRY_ASSIGN(sum_layout,
                  gpu::create_pipeline_layout(device, "zk.Vector.Coverage.Raster.PipelineLayout", {&layout}));
    // Second entry point for dense records. It runs after main_dense over the same windows and
    // adds up what that wrote.
    QV_TRY_ASSIGN(dense_sum, gpu::resources::shader_registry::create_compute_pipeline_scoped(
                                 device, {"zk.Vector.Coverage.Raster.DenseSumPipeline", std::move(sum_layout),
                                          {shader.module, "main_dense_sum"}}));
    return CoverageRasterizer(std::move(shader), std::move(layout), std::move(general), std::move(simple),
                              std::move(dense), std::move(dense_sum));
}

// Validates the plan against the bins, the budget and the device limits, then uploads its lists
// and cuts the dispatch records into windows. The checks come first, so a refused plan has made no
// raster buffers. The bins have to be built from the same geometry as the plan, as their
// primitives and error words are bound here.
Result<CoverageRasterResources> CoverageRasterizer::prepare_compiled(const gpu::Device& device,
                                                                      const CoverageBins& bins,
                                                                      const cov::CoverageGeometry& geometry,
                                                                      const cov::CoverageRasterPlan& plan) const {
    // Coverage is stored layer by layer, so a different layer count would make the sizes below
    // disagree with what was binned.
    if (bins.layout.layer_count != geometry.layers.size())
        return unexpected(Error::upload("vector_coverage_raster_layout: bin and geometry layer counts differ"));
    // Called before the plain multiplications below: it forms the same products with overflow
    // checks, so once it has succeeded they cannot wrap.
    QV_TRY_ASSIGN(total, raster_required_bytes(geometry, bins.layout, plan));
    const std::uint64_t pixels = std::uint64_t{geometry.width} * plan.band.rows;
    const std::uint64_t coverage = pixels * geometry.layers.size() * 4;
    if (plan.pixel_dispatch.size() > kU32Max)
        return unexpected(Error::budget("vector_coverage_raster_budget: active-pixel count exceeds u32"));
    // Keeps the three groups of records from overlapping. Without it the start of the dense group,
    // found by subtracting from the total, could wrap or fall among the simple records.
    if (std::uint64_t{plan.simple_dispatch_count} + plan.dense_dispatch_count > plan.pixel_dispatch.size())
        return unexpected(Error::render("vector_coverage_raster_internal: simple and dense dispatch counts exceed total"));
    if (plan.resolve_pixels.size() > kU32Max)
        return unexpected(Error::budget("vector_coverage_raster_budget: resolve-pixel count exceeds u32"));
    if (pixels > kU32Max) return unexpected(Error::budget("vector_coverage_raster_budget: pixels per layer exceeds u32"));
    // The dispatch records are bound a window at a time; every other list
    // whole.
    QV_TRY_ASSIGN(limits, gpu::device_limits(device));
    QV_TRY(check_whole_binding("pixel baselines", plan.tile_baselines.size() * 4, limits));
    // The dense partial values live in the same buffer, directly behind the coverage words, so the
    // two have to fit one binding together.
    const std::uint64_t coverage_and_partials = coverage + std::uint64_t{plan.dense_partial_count} * 4;
    // The shader indexes words, not bytes, so the limit is applied to the size divided by 4.
    if (coverage_and_partials / 4 > kU32Max)
        return unexpected(Error::budget("vector_coverage_raster_budget: coverage index exceeds u32"));
    QV_TRY(check_whole_binding("coverage", coverage_and_partials, limits));
    QV_TRY(check_whole_binding("pixel component lists", plan.pixel_components.size() * 4, limits));
    QV_TRY(check_whole_binding("components", plan.components.size() * 16, limits));
    QV_TRY(check_whole_binding("resolve pixels", plan.resolve_pixels.size() * 4, limits));
    QV_TRY(check_whole_binding("primitives", std::uint64_t{bins.primitive_count} * sizeof(cov::PrimitiveRecord), limits));

    constexpr WGPUBufferUsage kStorage = WGPUBufferUsage_Storage;
    QV_TRY_ASSIGN(baselines, coverage_list_buffer(device, "zk.Vector.Coverage.TileBaselines",
                                                  coverage_bytes_of(std::span<const std::int32_t>(plan.tile_baselines)),
                                                  4, kStorage));
    QV_TRY_ASSIGN(rules, coverage_list_buffer(device, "zk.Vector.Coverage.LayerRules",
                                              coverage_bytes_of(std::span<const std::array<std::uint32_t, 4>>(
                                                  plan.layer_rules)),
                                              16, kStorage));
    QV_TRY_ASSIGN(dispatch, coverage_list_buffer(device, "zk.Vector.Coverage.PixelDispatch",
                                                 coverage_bytes_of(std::span<const cov::PixelDispatchRecord>(
                                                     plan.pixel_dispatch)),
                                                 16, kStorage));
    QV_TRY_ASSIGN(indices, coverage_list_buffer(device, "zk.Vector.Coverage.PixelComponentIndices",
                                                coverage_bytes_of(std::span<const std::uint32_t>(plan.pixel_components)),
                                                4, kStorage));
    QV_TRY_ASSIGN(components, coverage_list_buffer(device, "zk.Vector.Coverage.Components",
                                                   coverage_bytes_of(std::span<const std::array<std::uint32_t, 4>>(
                                                       plan.components)),
                                                   16, kStorage));
    QV_TRY_ASSIGN(resolve, coverage_list_buffer(device, "zk.Vector.Coverage.ResolvePixels",
                                                coverage_bytes_of(std::span<const std::uint32_t>(plan.resolve_pixels)),
                                                4, kStorage));
    const auto w = geometry.width, h = plan.band.rows;
    // Loses nothing: the count was found equal to the bin layout's layer count, which is a 32-bit
    // value.
    const auto layers = static_cast<std::uint32_t>(geometry.layers.size());
    const auto per_layer = static_cast<std::uint32_t>(pixels);
    const auto total_count = static_cast<std::uint32_t>(plan.pixel_dispatch.size());
    const std::uint32_t simple_count = plan.simple_dispatch_count;
    // Coverage first, partials after. A band of 100 by 50 pixels with 2 layers has 40000 bytes of
    // coverage, so its partials begin at word 10000.
    QV_TRY_ASSIGN(output, gpu::resources::tracked_create_buffer(
                              device, {.label = "zk.Vector.Coverage.Output",
                                       .size = std::max<std::uint64_t>(coverage_and_partials, 4),
                                       .usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst |
                                                WGPUBufferUsage_CopySrc}));
    // The records in windows a storage binding and a dispatch can take, the
    // simple, general and dense ones apart: each window binds the records
    // from its start rounded down to the offset alignment, and its first
    // record lies that many records in.
    const CoverageWindowLimits window = coverage_window_limits(limits, sizeof(cov::PixelDispatchRecord));
    std::vector<CoverageWindow> windows;
    // The plan's records are expected in the order simple, general, dense, with the general count
    // left implicit. For 100 records with 30 simple and 20 dense, the groups are 0 to 30, 30 to 80
    // and 80 to 100. A group with no records makes no window.
    const std::uint64_t dense_begin = total_count - plan.dense_dispatch_count;
    for (const int group : {0, 1, 2}) {
        const bool simple = group == 0;
        const std::uint64_t begin = group == 0 ? 0 : group == 1 ? simple_count : dense_begin;
        const std::uint64_t end = group == 0 ? simple_count : group == 1 ? dense_begin : total_count;
        // Advancing by whole windows keeps the last one short instead of reading into the next
        // group, which is meant for a different pipeline.
        for (std::uint64_t start = begin; start < end; start += window.items) {
            const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(window.items, end - start));
            // A binding offset has to be a multiple of the device's alignment, but a group may
            // begin at any record. With 16 records to a step and a start of 100, the binding
            // begins at record 96 and the shader is told to skip 4.
            const std::uint64_t aligned = start / window.alignment_items * window.alignment_items;
            const auto first = static_cast<std::uint32_t>(start - aligned);
            // Twelve 32-bit words in the order of the shader's uniform block. The seventh is the
            // word where the partials begin, the ninth and tenth are this window's record count
            // and the records to skip, and the eleventh is the band's first row. Simple windows
            // differ from the others in the fifth and sixth.
            const std::array<std::uint32_t, 12> params{
                w, h, layers, per_layer, simple ? 6u : 96u, simple ? 40u : 0u, static_cast<std::uint32_t>(coverage / 4),
                0, count, first, plan.band.first_row, 0};
            QV_TRY_ASSIGN(params_buffer,
                          gpu::resources::tracked_create_buffer_init(
                              device, {.label = simple ? "zk.Vector.Coverage.SimpleRasterParams"
                                                       : "zk.Vector.Coverage.GenericRasterParams",
                                       .contents = coverage_bytes_of(std::span<const std::uint32_t>(params)),
                                       .usage = WGPUBufferUsage_Uniform}));
            // All windows share the same buffers apart from their parameters; what changes is the
            // stretch of dispatch records bound at slot 6. Its size includes the skipped records:
            // 50 records after a skip of 4 bind 54, or 864 bytes at 16 bytes each.
            QV_TRY_ASSIGN(bind_group, gpu::create_bind_group(
                                     device,
                                     simple ? "zk.Vector.Coverage.Raster.SimpleCapsuleBindGroup"
                                            : "zk.Vector.Coverage.Raster.GenericBindGroup",
                                     layout_,
                                     {gpu::buffer_entry(0, bins.primitives.buffer()),
                                      gpu::buffer_entry(1, baselines.buffer()), gpu::buffer_entry(2, rules.buffer()),
                                      gpu::buffer_entry(3, params_buffer.buffer()), gpu::buffer_entry(4, output.buffer()),
                                      gpu::buffer_entry(5, bins.error_words.buffer()),
                                      gpu::buffer_entry(6, dispatch.buffer(), aligned * sizeof(cov::PixelDispatchRecord),
                                                        (first + std::uint64_t{count}) *
                                                            sizeof(cov::PixelDispatchRecord)),
                                      gpu::buffer_entry(7, indices.buffer()), gpu::buffer_entry(8, components.buffer())}));
            // The window keeps its parameter buffer beside the bind group that refers to it. The
            // two flags pick the pipeline in encode; both false means the general one.
            windows.push_back({std::move(params_buffer), std::move(bind_group), count, simple, group == 2});
        }
    }
    // The count after the simple one covers general and dense records together. The byte size near
    // the end is the coverage part alone, without the partials, so it is smaller than the output
    // buffer when there are dense records. The total is carried on for the resolve stage to add
    // to.
    return CoverageRasterResources{plan.band,
                                   std::move(baselines),
                                   std::move(rules),
                                   std::move(dispatch),
                                   std::move(indices),
                                   std::move(components),
                                   std::move(resolve),
                                   std::move(output),
                                   std::move(windows),
                                   plan.resolve_pixels,
                                   total_count,
                                   simple_count,
                                   total_count - simple_count,
                                   static_cast<std::uint32_t>(plan.resolve_pixels.size()),
                                   coverage,
                                   total};
}

// Records the raster pass for resources made by prepare_compiled on the same rasterizer. It reads
// the primitives and writes to the error words of the bins those resources were prepared with, so
// that binning is encoded earlier.
void CoverageRasterizer::encode(const gpu::CommandEncoder& encoder, const CoverageRasterResources& resources) const {
    // Pixels without a dispatch record are not written by the pass, so the clear is what gives
    // them a known value. It stays ahead of the early return for the same reason.
    gpu::clear_buffer(encoder, resources.output.buffer());
    if (resources.dispatch_count == 0) return;
    gpu::resources::shader_registry::record_shader_use(shader_);
    gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "zk.Vector.Coverage.Raster.Pass");
    // Windows are cut purely by count, so one dense pixel's records can fall into two of them.
    // Summing in this loop could then read partials that a later window has yet to write, hence
    // the separate loop below. WebGPU makes storage writes of one dispatch visible to the next, so
    // both loops can share a pass.
    for (const CoverageWindow& window : resources.windows)
        dispatch_coverage(pass, window.simple ? simple_ : window.dense ? dense_ : general_, window.group, window.count);
    // Each dense pixel's spans' areas, summed once all are written.
    for (const CoverageWindow& window : resources.windows)
        if (window.dense) dispatch_coverage(pass, dense_sum_, window.group, window.count);
}

Result<CoverageResolver> CoverageResolver::create(const gpu::Device& device) {
    QV_TRY_ASSIGN(shader, coverage_module(device, "vector_coverage_resolve.wgsl",
                                          "src/shaders/vector_coverage/resolve.wgsl"));
    // Coverage is read-only here though the raster stage writes it. The slots follow the bind
    // group in prepare: coverage, layer colours, parameters, output, error words, and the list of
    // pixels to resolve.
    QV_TRY_ASSIGN(layout, gpu::create_bind_group_layout(
                              device, "zk.Vector.Coverage.Resolve.BindGroupLayout",
                              {gpu::buffer_layout_entry(0, kCoverageCompute, kCoverageRead),
                               gpu::buffer_layout_entry(1, kCoverageCompute, kCoverageRead),
                               gpu::buffer_layout_entry(2, kCoverageCompute, kCoverageUniform),
                               gpu::buffer_layout_entry(3, kCoverageCompute, kCoverageWrite),
                               gpu::buffer_layout_entry(4, kCoverageCompute, kCoverageWrite),
                               gpu::buffer_layout_entry(5, kCoverageCompute, kCoverageRead)}));
    QV_TRY_ASSIGN(pipeline_layout,
                  gpu::create_pipeline_layout(device, "zk.Vector.Coverage.Resolve.PipelineLayout", {&layout}));
    QV_TRY_ASSIGN(pipeline, gpu::resources::shader_registry::create_compute_pipeline_scoped(
                                device, {"zk.Vector.Coverage.Resolve.Pipeline", std::move(pipeline_layout),
                                         {shader.module, "main"}}));
    return CoverageResolver(std::move(shader), std::move(layout), std::move(pipeline));
}

// Sizes and makes the output for one band and splits the pixels to resolve into windows. It takes
// the band, the pixel list and the running byte total from the raster resources, which have to
// come from the same geometry and bins.
Result<CoverageResolveResources> CoverageResolver::prepare(const gpu::Device& device, const CoverageBins& bins,
                                                           const CoverageRasterResources& raster,
                                                           const cov::CoverageGeometry& geometry) const {
    if (bins.layout.layer_count != geometry.layers.size())
        return unexpected(Error::upload("vector_coverage_resolve_layout: bin and geometry layer counts differ"));
    const std::uint64_t pixels = std::uint64_t{geometry.width} * raster.band.rows;
    // Below 2^60 pixels the multiplications by 16 that follow stay under 2^64, so they need no
    // check of their own.
    if (pixels >= (std::uint64_t{1} << 60))
        return unexpected(Error::budget("vector_coverage_resolve_budget: output-byte overflow"));
    // Starts from the raster total, which already includes the bins, so the budget limits the
    // whole render and not each stage alone. A band of 1920 by 1080 adds 33177600 bytes for its
    // output.
    std::uint64_t total = raster.total_bytes;
    if (!add_checked(total, pixels * 16) || !add_checked(total, geometry.layers.size() * 16) ||
        total > ~std::uint64_t{0} - 32)
        return unexpected(Error::budget("vector_coverage_resolve_budget: total-byte overflow"));
    total += 32;
    if (total > kCoverageRenderBudget) return unexpected(Error::budget(refusal("vector_coverage_resolve_budget", total)));
    // Packs just the colours, four floats a layer, in the geometry's order, so the layer index
    // used for coverage also finds the colour.
    std::vector<std::array<float, 4>> colors;
    colors.reserve(geometry.layers.size());
    for (const cov::CoverageGeometryLayer& layer : geometry.layers) colors.push_back(layer.color);
    QV_TRY_ASSIGN(color_buffer, coverage_list_buffer(device, "zk.Vector.Coverage.LayerColors",
                                                     coverage_bytes_of(std::span<const std::array<float, 4>>(colors)),
                                                     16, WGPUBufferUsage_Storage));
    if (pixels > kU32Max) return unexpected(Error::budget("vector_coverage_resolve_budget: pixel count exceeds u32"));
    // Holds a slot of 16 bytes for every pixel of the band, listed or not, so a pixel's index is
    // also its position in the output.
    QV_TRY_ASSIGN(output, gpu::resources::tracked_create_buffer(
                              device, {.label = "zk.Vector.Coverage.ResolvedLinearRgba",
                                       .size = pixels * 16,
                                       .usage = WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst |
                                                WGPUBufferUsage_CopySrc}));
    // The resolve pixels (ascending) in windows whose stretch of the output
    // fits a storage binding and whose count a dispatch takes: each binds
    // the output from its first pixel rounded down to the offset alignment.
    QV_TRY_ASSIGN(limits, gpu::device_limits(device));
    // The items here are output pixels of 16 bytes, so the same limit serves both for the stretch
    // of output a window spans and for the number of listed pixels it dispatches.
    const CoverageWindowLimits window = coverage_window_limits(limits, 16);
    std::vector<CoverageWindow> windows;
    const std::vector<std::uint32_t>& active = raster.resolve_pixel_list;
    for (std::size_t start = 0; start < active.size();) {
        // The first output pixel bound. With 16 pixels to a step, a window that begins at pixel 20
        // binds from pixel 16.
        const std::uint64_t base = active[start] / window.alignment_items * window.alignment_items;
        // The window grows until it has enough pixels or the next one lies too far from the base.
        // A gap can end it early: with windows of 4194240 items, pixels 0 and 5000000 get one
        // window each. The first pixel is always taken, as its distance from the base is less than
        // one step and a window holds at least one step, so the outer loop always advances.
        std::size_t end = start;
        while (end < active.size() && end - start < window.items && active[end] - base < window.items) ++end;
        const auto count = static_cast<std::uint32_t>(end - start);
        // Start is a position in the pixel list, base a pixel in the output. The shader needs
        // both: the list is bound whole, so it is told where to begin, while the output is bound
        // from base, so pixel indices have to be taken relative to it.
        const std::array<std::uint32_t, 8> params{geometry.width,
                                                  raster.band.rows,
                                                  static_cast<std::uint32_t>(geometry.layers.size()),
                                                  static_cast<std::uint32_t>(pixels),
                                                  count,
                                                  static_cast<std::uint32_t>(start),
                                                  static_cast<std::uint32_t>(base),
                                                  0};
        QV_TRY_ASSIGN(params_buffer, gpu::resources::tracked_create_buffer_init(
                                         device, {.label = "zk.Vector.Coverage.ResolveParams",
                                                  .contents = coverage_bytes_of(std::span<const std::uint32_t>(params)),
                                                  .usage = WGPUBufferUsage_Uniform}));
        // From the base through the last pixel, which is the highest because the list ascends.
        // Pixels 20, 21 and 40 with base 16 span 25 pixels, or 400 bytes at offset 256.
        const std::uint64_t span = (std::uint64_t{active[end - 1]} - base + 1) * 16;
        QV_TRY_ASSIGN(group, gpu::create_bind_group(device, "zk.Vector.Coverage.Resolve.BindGroup", layout_,
                                                    {gpu::buffer_entry(0, raster.output.buffer()),
                                                     gpu::buffer_entry(1, color_buffer.buffer()),
                                                     gpu::buffer_entry(2, params_buffer.buffer()),
                                                     gpu::buffer_entry(3, output.buffer(), base * 16, span),
                                                     gpu::buffer_entry(4, bins.error_words.buffer()),
                                                     gpu::buffer_entry(5, raster.resolve_pixels.buffer())}));
        // The dense flag is left at its default; the resolver has one pipeline and looks at
        // neither flag.
        windows.push_back({std::move(params_buffer), std::move(group), count, false});
        start = end;
    }
    return CoverageResolveResources{std::move(output), std::move(color_buffer), std::move(windows),
                                    raster.resolve_pixel_count, pixels * 16, total};
}

// Records the resolve pass. It reads the coverage the raster pass wrote, dense sums included, so
// it is encoded after that pass.
void CoverageResolver::encode(const gpu::CommandEncoder& encoder, const CoverageResolveResources& resources) const {
    // Pixels absent from the resolve list keep this zero in all four channels. With an empty list
    // the whole band stays zero and no pass is recorded.
    gpu::clear_buffer(encoder, resources.output.buffer());
    if (resources.resolve_pixel_count == 0) return;
    gpu::resources::shader_registry::record_shader_use(shader_);
    gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "zk.Vector.Coverage.Resolve.Pass");
    // The windows cover separate runs of the pixel list, so a pixel listed once is resolved once,
    // even where two windows' bound stretches overlap through the rounding of the base.
    for (const CoverageWindow& window : resources.windows)
        dispatch_coverage(pass, pipeline_, window.group, window.count);
}

}  // namespace qv::render::vector_coverage
