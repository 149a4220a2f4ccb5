/*
 * Decodes a compressed height container to floats with a compute shader. decode_dem_gpu takes the
 * device from the GPU context and judges its adapter; decode_dem_on_device then checks limits,
 * builds the pipelines, parses and validates the bytes on the CPU, and runs the pages batch by
 * batch. Batches have their own input and scratch buffers but share one output buffer, read back
 * only after the status words of each batch have come back zero. Device failures become
 * gpu_unavailable, while errors from parsing, validation and batching pass through unchanged.
 */
#include "render/height_decode/gpu_decoder.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "repro/certificate/codec_evidence.hpp"
#include "gpu/context/gpu_context.hpp"
#include "foundation/core/degradation.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/textures.hpp"
#include "formats/height_codec/container.hpp"
#include "render/height_decode/page_batches.hpp"
#include "gpu/resources/shader_registry.hpp"
#include "gpu/resources/tracked.hpp"
#include "shaders/library.hpp"

namespace qv::render::height_decode {

// The decoder reads the codec's records throughout.
using namespace qv::formats::height_codec;

namespace {

constexpr const char* kShaderPath = "src/shaders/height_codec/qvxz_decode.wgsl";
// Matches the storage buffers at bindings 0 to 7 of the layout below. The messages in
// limits_refusal spell out this 8 and the next constant's 16384 as text, so a change has to be
// made there too.
constexpr std::uint32_t kStorageBuffersNeeded = 8;
constexpr std::uint32_t kWorkgroupBytesNeeded = 16384;

QvxzError unavailable(const Error& error) { return QvxzError::gpu_unavailable(error.message()); }

// A view, not a copy, so the words must outlive it. Three words give 12 bytes, in the host's byte
// order.
std::span<const std::uint8_t> word_bytes(std::span<const std::uint32_t> words) {
    return {reinterpret_cast<const std::uint8_t*>(words.data()), words.size() * sizeof(std::uint32_t)};
}

// The layout, module and the four pipelines; built for one call.
struct QvxzGpuDecoder {
    qv::gpu::BindGroupLayout layout;
    qv::gpu::ComputePipeline to_buffer;
    qv::gpu::ComputePipeline to_atlas;
    qv::gpu::ComputePipeline prefix_to_buffer;
    qv::gpu::ComputePipeline prefix_to_atlas;

    static Result<QvxzGpuDecoder> create(const qv::gpu::Device& device) {
        constexpr WGPUShaderStage kCompute = WGPUShaderStage_Compute;
        // One layout serves all four pipelines, so a bind group made from it fits whichever one a
        // batch selects. It holds three read-only inputs, five writable buffers and the atlas
        // texture, which has to be bound even when the heights go to a buffer.
        auto layout = qv::gpu::create_bind_group_layout(
            device, "qvxz.decode.bind-group-layout",
            {qv::gpu::buffer_layout_entry(0, kCompute, WGPUBufferBindingType_ReadOnlyStorage),
             qv::gpu::buffer_layout_entry(1, kCompute, WGPUBufferBindingType_ReadOnlyStorage),
             qv::gpu::buffer_layout_entry(2, kCompute, WGPUBufferBindingType_ReadOnlyStorage),
             qv::gpu::buffer_layout_entry(3, kCompute, WGPUBufferBindingType_Storage),
             qv::gpu::buffer_layout_entry(4, kCompute, WGPUBufferBindingType_Storage),
             qv::gpu::buffer_layout_entry(5, kCompute, WGPUBufferBindingType_Storage),
             qv::gpu::buffer_layout_entry(6, kCompute, WGPUBufferBindingType_Storage),
             qv::gpu::buffer_layout_entry(7, kCompute, WGPUBufferBindingType_Storage),
             qv::gpu::storage_texture_layout_entry(8, kCompute, WGPUTextureFormat_R32Float,
                                                   WGPUTextureViewDimension_2D)});
        QV_TRY(layout);
        auto pipeline_layout = qv::gpu::create_pipeline_layout(device, "qvxz.decode.pipeline-layout", {&*layout});
        QV_TRY(pipeline_layout);
        auto module =
            qv::gpu::resources::shader_registry::create_labeled_shader_module(device, "qvxz.decode.shader", shaders::required_text(kShaderPath));
        QV_TRY(module);
        // Module and layout are the same for each pipeline; only the label and entry point differ.
        auto pipeline = [&](const char* label, const char* entry) {
            return qv::gpu::resources::shader_registry::create_compute_pipeline_scoped(
                device, {.label = label, .layout = *pipeline_layout, .compute = {module->module, entry}});
        };
        auto to_buffer = pipeline("qvxz.decode.to-buffer", "decode_to_buffer");
        QV_TRY(to_buffer);
        auto to_atlas = pipeline("qvxz.decode.to-atlas", "decode_to_atlas");
        QV_TRY(to_atlas);
        auto prefix_to_buffer = pipeline("qvxz.decode.prefix-to-buffer", "decode_to_buffer_fast");
        QV_TRY(prefix_to_buffer);
        auto prefix_to_atlas = pipeline("qvxz.decode.prefix-to-atlas", "decode_to_atlas_fast");
        QV_TRY(prefix_to_atlas);
        return QvxzGpuDecoder{std::move(*layout), std::move(*to_buffer), std::move(*to_atlas),
                              std::move(*prefix_to_buffer), std::move(*prefix_to_atlas)};
    }
};

QvxzResult<qv::gpu::resources::TrackedBuffer> words_buffer(const qv::gpu::Device& device, const char* label,
                                                  std::span<const std::uint32_t> words, WGPUBufferUsage extra = {}) {
    static constexpr std::uint32_t kZero = 0;
    // WebGPU does not allow an empty buffer binding, so an empty span is replaced by one zero word
    // and the buffer is 4 bytes, not 0.
    const std::span<const std::uint32_t> contents = words.empty() ? std::span<const std::uint32_t>(&kZero, 1) : words;
    auto buffer = qv::gpu::resources::tracked_create_buffer_init(
        device, {.label = label, .contents = word_bytes(contents), .usage = WGPUBufferUsage_Storage | extra});
    if (!buffer) return unexpected(unavailable(buffer.error()));
    return std::move(*buffer);
}

QvxzResult<qv::gpu::resources::TrackedBuffer> scratch_buffer(const qv::gpu::Device& device, const char* label,
                                                    std::uint64_t words) {
    // At least one word, for the same reason as in words_buffer: a count of 0 still allocates 4
    // bytes.
    auto buffer = qv::gpu::resources::tracked_create_buffer(
        device, qv::gpu::storage_buffer(label, std::max<std::uint64_t>(words, 1) * sizeof(std::uint32_t)));
    if (!buffer) return unexpected(unavailable(buffer.error()));
    return std::move(*buffer);
}

// The first `size` bytes of a buffer, through a staging copy.
QvxzResult<std::vector<std::uint8_t>> read_buffer(const qv::gpu::Device& device, const qv::gpu::Queue& queue,
                                                  const qv::gpu::Buffer& source, std::uint64_t size) {
    // WebGPU does not let a storage buffer be mapped for reading, hence the copy into one that can
    // be. The source needs CopySrc usage, and size must be a multiple of 4, as buffer copies
    // require; the callers here pass whole 4-byte words.
    auto staging = qv::gpu::resources::tracked_create_buffer(device, qv::gpu::readback_buffer("qvxz.decode.readback", size));
    if (!staging) return unexpected(unavailable(staging.error()));
    const qv::gpu::CommandEncoder encoder = qv::gpu::create_command_encoder(device, "qvxz.decode.readback-encoder");
    qv::gpu::copy_buffer_to_buffer(encoder, source, 0, staging->buffer(), 0, size);
    auto commands = qv::gpu::finish_commands(device, encoder);
    if (!commands) return unexpected(unavailable(commands.error()));
    qv::gpu::submit(queue, {&*commands});
    // Waits for the submitted copy, and the earlier work on the queue, before mapping.
    qv::gpu::poll(device, qv::gpu::PollMode::UntilIdle);
    auto mapped = qv::gpu::map_read(device, staging->buffer(), 0, size);
    if (!mapped) return unexpected(QvxzError::gpu_unavailable("GPU readback failed: " + mapped.error().message()));
    return std::move(*mapped);
}

// Presence alone counts: a variable set to 0 still allows software adapters.
bool allow_software_for_tests() { return std::getenv(kAllowSoftwareVariable) != nullptr; }

}  // namespace

// Either sign of software rendering leads to a refusal: the context's fallback flag or a CPU
// device type. The environment is consulted only once one of them is found, and an empty result
// means the adapter is accepted.
std::optional<QvxzError> adapter_refusal(const qv::gpu::AdapterInfo& info, bool software_fallback) {
    if (!software_fallback && info.device_type != qv::gpu::DeviceType::Cpu) return std::nullopt;
    if (allow_software_for_tests()) return std::nullopt;
    return QvxzError::gpu_unavailable("QVXZ GPU decode refuses software/CPU adapter '" + info.name + "' (" +
                                      std::string(qv::gpu::display_name(info.backend)) +
                                      "); use a physical GPU for codec identity and throughput evidence");
}

// Reports the first limit that falls short. A limit equal to the need passes, so 8 storage buffers
// are enough and 7 are not.
std::optional<QvxzError> limits_refusal(const qv::gpu::Limits& limits) {
    if (limits.max_storage_buffers_per_shader_stage < kStorageBuffersNeeded)
        return QvxzError::gpu_unavailable("qvxz requires 8 storage buffers per compute stage, adapter exposes " +
                                          std::to_string(limits.max_storage_buffers_per_shader_stage));
    if (limits.max_compute_workgroup_storage_size < kWorkgroupBytesNeeded)
        return QvxzError::gpu_unavailable("qvxz requires 16384 bytes of workgroup storage, adapter exposes " +
                                          std::to_string(limits.max_compute_workgroup_storage_size));
    return std::nullopt;
}

// Works on the device it is given without judging the adapter, which decode_dem_gpu does
// beforehand; adapter_name is only carried into the result.
QvxzResult<GpuDecodedDem> decode_dem_on_device(const qv::gpu::Device& device, const qv::gpu::Queue& queue,
                                               std::string adapter_name, std::span<const std::uint8_t> bytes) {
    // Comes before the pipelines, so that a device that is too small is refused with its own
    // figures rather than by a pipeline creation error.
    auto limits = qv::gpu::device_limits(device);
    if (!limits) return unexpected(unavailable(limits.error()));
    if (auto refusal = limits_refusal(*limits)) return unexpected(std::move(*refusal));
    auto decoder = QvxzGpuDecoder::create(device);
    if (!decoder) return unexpected(unavailable(decoder.error()));

    // The clock starts once the pipelines exist, so elapsed_seconds covers parsing, upload,
    // decoding and readback but not shader setup.
    const auto started = std::chrono::steady_clock::now();
    // The order is fixed: validation needs the parsed header and entries, and batching needs
    // validated pages. No buffer is allocated for the container until all three have succeeded.
    auto prefix = format::parse_prefix(bytes);
    if (!prefix) return unexpected(std::move(prefix).error());
    const ContainerHeader& header = prefix->header;
    auto pages = format::validate_pages(bytes, header, prefix->entries);
    if (!pages) return unexpected(std::move(pages).error());
    auto batches = prepare_batches(header, *pages);
    if (!batches) return unexpected(std::move(batches).error());

    // The product is taken in 64 bits: 70000 x 70000 is 4,900,000,000, past the 32-bit range.
    const std::uint64_t samples = std::uint64_t{header.width} * header.height;
    if (samples > std::numeric_limits<std::uint64_t>::max() / sizeof(float))
        return unexpected(QvxzError::invalid_header("GPU buffer size overflow"));
    const std::uint64_t output_bytes = std::max<std::uint64_t>(samples, 1) * sizeof(float);
    auto output = qv::gpu::resources::tracked_create_buffer(
        device, qv::gpu::storage_buffer("qvxz.decode.output", output_bytes, WGPUBufferUsage_CopySrc));
    if (!output) return unexpected(unavailable(output.error()));
    // A single texel to fill binding 8: the pipelines chosen below are the buffer ones, yet the
    // common layout demands a texture.
    auto atlas = qv::gpu::resources::tracked_create_texture(
        device, qv::gpu::texture_2d("qvxz.decode.dummy-atlas", 1, 1, WGPUTextureFormat_R32Float,
                                    WGPUTextureUsage_StorageBinding));
    if (!atlas) return unexpected(unavailable(atlas.error()));
    const qv::gpu::TextureView atlas_view = atlas->create_view();

    // Batches run one at a time. The status readback waits for the GPU, so a bad page stops the
    // decode before the next batch is uploaded, and the buffers made here last for one round only.
    for (const PreparedBatch& batch : *batches) {
        auto compressed = words_buffer(device, "qvxz.decode.compressed", batch.compressed);
        if (!compressed) return unexpected(std::move(compressed).error());
        auto descriptors = words_buffer(device, "qvxz.decode.descriptors", batch.descriptors);
        if (!descriptors) return unexpected(std::move(descriptors).error());
        auto tables = words_buffer(device, "qvxz.decode.tables", batch.tables);
        if (!tables) return unexpected(std::move(tables).error());
        auto byte_scratch = scratch_buffer(device, "qvxz.decode.byte-scratch", batch.byte_scratch_words);
        if (!byte_scratch) return unexpected(std::move(byte_scratch).error());
        auto q_scratch = scratch_buffer(device, "qvxz.decode.q-scratch", batch.sample_words);
        if (!q_scratch) return unexpected(std::move(q_scratch).error());
        auto value_bits = scratch_buffer(device, "qvxz.decode.value-bits", batch.sample_words);
        if (!value_bits) return unexpected(std::move(value_bits).error());
        // One word per page, cleared beforehand so that a non-zero word can only come from this
        // batch's shader run.
        const std::vector<std::uint32_t> zeros(batch.page_count, 0);
        auto status = words_buffer(device, "qvxz.decode.status", zeros, WGPUBufferUsage_CopySrc);
        if (!status) return unexpected(std::move(status).error());

        auto group = qv::gpu::create_bind_group(
            device, "qvxz.decode.bind-group", decoder->layout,
            {qv::gpu::buffer_entry(0, compressed->buffer()), qv::gpu::buffer_entry(1, descriptors->buffer()),
             qv::gpu::buffer_entry(2, tables->buffer()), qv::gpu::buffer_entry(3, byte_scratch->buffer()),
             qv::gpu::buffer_entry(4, q_scratch->buffer()), qv::gpu::buffer_entry(5, value_bits->buffer()),
             qv::gpu::buffer_entry(6, output->buffer()), qv::gpu::buffer_entry(7, status->buffer()),
             qv::gpu::view_entry(8, atlas_view)});
        if (!group) return unexpected(unavailable(group.error()));
        const qv::gpu::CommandEncoder encoder = qv::gpu::create_command_encoder(device, "qvxz.decode.encoder");
        {
            // The pass has its own scope so that it ends before finish_commands; WebGPU does not
            // let an encoder finish while a pass is open.
            qv::gpu::ComputePass pass = qv::gpu::begin_compute_pass(encoder, "qvxz.decode.pass");
            pass.set_pipeline(batch.all_low_barrier ? decoder->prefix_to_buffer : decoder->to_buffer);
            pass.set_bind_group(0, *group);
            // One workgroup per page, so a batch of 12 pages dispatches 12.
            pass.dispatch(batch.page_count);
        }
        auto commands = qv::gpu::finish_commands(device, encoder);
        if (!commands) return unexpected(unavailable(commands.error()));
        qv::gpu::submit(queue, {&*commands});

        auto words = read_buffer(device, queue, status->buffer(), std::uint64_t{batch.page_count} * 4);
        if (!words) return unexpected(std::move(words).error());
        // Pages are checked in order, so the error names the batch's first bad page, counted
        // across batches: first_page 64 and i = 3 report page 67.
        for (std::uint32_t i = 0; i < batch.page_count; ++i) {
            std::uint32_t word = 0;
            std::memcpy(&word, words->data() + std::size_t{i} * 4, 4);
            if (word != 0)
                return unexpected(QvxzError::corrupt_page(std::uint64_t{batch.first_page} + i,
                                                          "GPU decoder status=0x" + hex32(word)));
        }
    }

    auto heights = read_buffer(device, queue, output->buffer(), output_bytes);
    if (!heights) return unexpected(std::move(heights).error());
    GpuDecodedDem dem;
    // Sized from samples, not output_bytes: with no samples, 4 bytes are read back, but the vector
    // stays empty and nothing is copied.
    dem.values.resize(static_cast<std::size_t>(samples));
    std::memcpy(dem.values.data(), heights->data(), dem.values.size() * sizeof(float));
    dem.base_only = header.base_only();
    if (dem.base_only)
        record_degradation("base_quality", "qvxz_unrefined_pages",
                           "terrain heights were decoded from the progressive base layer at a declared 4*epsilon bound");
    // Made for full and base-only decodes alike, whereas the degradation above is recorded for
    // base-only ones.
    repro::certificate::record_qvxz_pages(header.page_count, dem.base_only, header.epsilon);
    dem.adapter = std::move(adapter_name);
    dem.width = header.width;
    dem.height = header.height;
    dem.epsilon = header.epsilon;
    dem.elapsed_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return dem;
}

QvxzResult<GpuDecodedDem> decode_dem_gpu(std::span<const std::uint8_t> bytes) {
    auto context = qv::gpu::context::try_ctx();
    if (!context) return unexpected(unavailable(context.error()));
    const qv::gpu::context::GpuContext& ctx = **context;
    auto info = qv::gpu::adapter_info(ctx.adapter);
    if (!info) return unexpected(unavailable(info.error()));
    // The adapter is judged before the container is read, so a refused adapter is reported even
    // when the bytes are malformed.
    if (auto refusal = adapter_refusal(*info, ctx.software_fallback)) return unexpected(std::move(*refusal));
    return decode_dem_on_device(ctx.device(), ctx.queue(), info->name, bytes);
}

}  // namespace qv::render::height_decode
