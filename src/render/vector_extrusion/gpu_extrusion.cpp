/*
 * Extrudes polygon rings into a triangle mesh with a single compute dispatch and brings the result
 * back to the host. The work is split in two: extrude prepares and packs the rings, uploads them,
 * records the dispatch and the copies into mappable buffers, and returns once the commands are
 * submitted, without waiting. read_extrusion then maps those buffers, blocks until the device
 * answers, and unpacks the bytes. The ExtrusionReadback passed between them carries the vertex and
 * index counts, from which the reader derives the byte lengths it expects. Failures in both halves
 * come back as strings.
 */
#include "render/vector_extrusion/gpu_extrusion.hpp"

#include <array>
#include <cstring>
#include <optional>
#include <utility>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/mapping.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/sync.hpp"
#include "mesh/extrusion/vavadovoted_polygon.hpp"
#include "render/vector_extrusion/extrusion_packing.hpp"
#include "shaders/library.hpp"

namespace qv::render::vector_extrusion {
namespace {

constexpr const char* kShaderPath = "src/shaders/extrusion.wgsl";
constexpr std::uint32_t kWorkgroupSize = 64;

template <class T>
std::span<const std::uint8_t> bytes_of(std::span<const T> values) {
    // This is a view, not a copy, so the values must outlive its use. The bytes go up exactly as
    // they lie in memory, which is why the packed record types pin their sizes with static_assert.
    return {reinterpret_cast<const std::uint8_t*>(values.data()), values.size_bytes()};
}

Result<gpu::resources::TrackedBuffer, std::string> input_buffer(const gpu::Device& device, const char* label,
                                                           std::span<const std::uint8_t> contents,
                                                           WGPUBufferUsage usage) {
    auto buffer = gpu::resources::tracked_create_buffer_init(device, {.label = label, .contents = contents, .usage = usage});
    if (!buffer) return unexpected(buffer.error().display());
    return std::move(*buffer);
}

Result<gpu::resources::TrackedBuffer, std::string> empty_buffer(const gpu::Device& device, const char* label,
                                                           std::uint64_t size, WGPUBufferUsage usage) {
    auto buffer = gpu::resources::tracked_create_buffer(device, {.label = label, .size = size, .usage = usage});
    if (!buffer) return unexpected(buffer.error().display());
    return std::move(*buffer);
}

}  // namespace

Result<GpuExtrusion, std::string> GpuExtrusion::create(const gpu::Device& device) {
    auto shader = gpu::resources::shader_registry::create_labeled_shader_module(device, "zk.Vector.Extrusion.Shader",
                                                                shaders::required_text(kShaderPath));
    if (!shader) return unexpected(shader.error().display());
    constexpr WGPUShaderStage kCompute = WGPUShaderStage_Compute;
    constexpr WGPUBufferBindingType kRead = WGPUBufferBindingType_ReadOnlyStorage;
    constexpr WGPUBufferBindingType kWrite = WGPUBufferBindingType_Storage;
    // Bindings 0 to 3 are the packed inputs, 4 to 7 the outputs and 8 the height. The numbers and
    // access modes must agree with the shader and with the bind group made in extrude. The eight
    // storage buffers already reach WebGPU's default limit per shader stage, so another one would
    // need a raised device limit.
    auto layout = gpu::create_bind_group_layout(
        device, "zk.Vector.Extrusion.BindGroupLayout",
        {gpu::buffer_layout_entry(0, kCompute, kRead), gpu::buffer_layout_entry(1, kCompute, kRead),
         gpu::buffer_layout_entry(2, kCompute, kRead), gpu::buffer_layout_entry(3, kCompute, kRead),
         gpu::buffer_layout_entry(4, kCompute, kWrite), gpu::buffer_layout_entry(5, kCompute, kWrite),
         gpu::buffer_layout_entry(6, kCompute, kWrite), gpu::buffer_layout_entry(7, kCompute, kWrite),
         gpu::buffer_layout_entry(8, kCompute, WGPUBufferBindingType_Uniform)});
    if (!layout) return unexpected(layout.error().display());
    auto pipeline_layout = gpu::create_pipeline_layout(device, "zk.Vector.Extrusion.PipelineLayout", {&*layout});
    if (!pipeline_layout) return unexpected(pipeline_layout.error().display());
    auto pipeline = gpu::resources::shader_registry::create_compute_pipeline_scoped(
        device, {.label = "zk.Vector.Extrusion.Pipeline", .layout = *pipeline_layout, .compute = {shader->module, "main"}});
    if (!pipeline) return unexpected(pipeline.error().display());
    // The bind group layout is kept with the pipeline because every extrude call builds its bind
    // group from it.
    return GpuExtrusion(std::move(*shader), std::move(*layout), std::move(*pipeline));
}

Result<ExtrusionReadback, std::string> GpuExtrusion::extrude(const gpu::Device& device, const gpu::Queue& queue,
                                                             std::span<const Ring> polygons, float height) const {
    std::vector<mesh::extrusion::VavadovotedPolygon> ready;
    ready.reserve(polygons.size());
    for (std::size_t i = 0; i < polygons.size(); ++i) {
        auto polygon = mesh::extrusion::vavadovote_polygon(polygons[i]);
        // One bad ring fails the whole call, and the message gives its zero-based position in the
        // input. An empty input skips this loop and is refused by pack_vavadovotions instead.
        if (!polygon) return unexpected("polygon " + std::to_string(i) + " failed vavadovotion (need >=3 valid vertices)");
        ready.push_back(std::move(*polygon));
    }
    auto packed = pack_vavadovotions(ready);
    if (!packed) return unexpected(std::move(packed).error());
    // The packed arrays hold their own copies, so the prepared polygons can be dropped before the
    // GPU buffers are made.
    ready.clear();
    // Widened to 64 bits because the byte sizes below can exceed u32 even when the counts fit:
    // 300000000 vertices at 16 bytes are 4800000000 bytes.
    const std::uint64_t v = packed->vertex_count, n = packed->index_count;
    // Stops here because the outputs are sized from these counts, and WebGPU does not accept an
    // empty buffer binding.
    if (v == 0 || n == 0) return unexpected(std::string("vavadovoted polygon produced empty mesh"));

    constexpr WGPUBufferUsage kStorage = WGPUBufferUsage_Storage;
    constexpr WGPUBufferUsage kOutput = WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc;
    // WebGPU lets MapRead be combined with CopyDst only, so the shader cannot write into a
    // mappable buffer. Each output therefore has a readback twin of the same size, filled by a
    // copy.
    constexpr WGPUBufferUsage kReadback = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
    auto metas = input_buffer(device, "zk.Vector.Extrusion.Meta",
                              bytes_of(std::span<const PolygonMeta>(packed->metas)), kStorage);
    if (!metas) return unexpected(std::move(metas).error());
    auto base_vertices = input_buffer(device, "zk.Vector.Extrusion.BaseVertices",
                                      bytes_of(std::span<const std::array<float, 2>>(packed->base_vertices)), kStorage);
    if (!base_vertices) return unexpected(std::move(base_vertices).error());
    auto base_indices = input_buffer(device, "zk.Vector.Extrusion.BaseIndices",
                                     bytes_of(std::span<const std::uint32_t>(packed->base_indices)), kStorage);
    if (!base_indices) return unexpected(std::move(base_indices).error());
    auto ring_vertices = input_buffer(device, "zk.Vector.Extrusion.RingVertices",
                                      bytes_of(std::span<const RingVertexPacked>(packed->ring_vertices)), kStorage);
    if (!ring_vertices) return unexpected(std::move(ring_vertices).error());

    // Positions and normals take 16 bytes a vertex, uvs 8, and indices 4 each. With 24 vertices
    // and 36 indices that is 384, 384, 192 and 144 bytes. The readback buffers, the copies and the
    // length checks in read_extrusion repeat these strides, so a change to one must reach them
    // all.
    auto out_positions = empty_buffer(device, "zk.Vector.Extrusion.Output.Positions", 16 * v, kOutput);
    if (!out_positions) return unexpected(std::move(out_positions).error());
    auto out_indices = empty_buffer(device, "zk.Vector.Extrusion.Output.Indices", 4 * n, kOutput);
    if (!out_indices) return unexpected(std::move(out_indices).error());
    auto out_normals = empty_buffer(device, "zk.Vector.Extrusion.Output.Normals", 16 * v, kOutput);
    if (!out_normals) return unexpected(std::move(out_normals).error());
    auto out_uvs = empty_buffer(device, "zk.Vector.Extrusion.Output.UVs", 8 * v, kOutput);
    if (!out_uvs) return unexpected(std::move(out_uvs).error());

    auto back_positions = empty_buffer(device, "zk.Vector.Extrusion.Readback.Positions", 16 * v, kReadback);
    if (!back_positions) return unexpected(std::move(back_positions).error());
    auto back_indices = empty_buffer(device, "zk.Vector.Extrusion.Readback.Indices", 4 * n, kReadback);
    if (!back_indices) return unexpected(std::move(back_indices).error());
    auto back_normals = empty_buffer(device, "zk.Vector.Extrusion.Readback.Normals", 16 * v, kReadback);
    if (!back_normals) return unexpected(std::move(back_normals).error());
    auto back_uvs = empty_buffer(device, "zk.Vector.Extrusion.Readback.UVs", 8 * v, kReadback);
    if (!back_uvs) return unexpected(std::move(back_uvs).error());

    auto params = input_buffer(device, "zk.Vector.Extrusion.Height",
                               bytes_of(std::span<const float>(&height, 1)), WGPUBufferUsage_Uniform);
    if (!params) return unexpected(std::move(params).error());

    auto group = gpu::create_bind_group(
        device, "zk.Vector.Extrusion.BindGroup", layout_,
        {gpu::buffer_entry(0, metas->buffer()), gpu::buffer_entry(1, base_vertices->buffer()),
         gpu::buffer_entry(2, base_indices->buffer()), gpu::buffer_entry(3, ring_vertices->buffer()),
         gpu::buffer_entry(4, out_positions->buffer()), gpu::buffer_entry(5, out_indices->buffer()),
         gpu::buffer_entry(6, out_normals->buffer()), gpu::buffer_entry(7, out_uvs->buffer()),
         gpu::buffer_entry(8, params->buffer())});
    if (!group) return unexpected(group.error().display());

    // The packing's vertex count bounds the polygon count far below u32.
    const auto workgroups = gpu::workgroups_for(static_cast<std::uint32_t>(packed->metas.size()), kWorkgroupSize);
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "zk.Vector.Extrusion.Encoder");
    {
        // The inner block ends the pass object's life before the copies are recorded, since WebGPU
        // refuses other encoder commands while a pass is open.
        gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "zk.Vector.Extrusion.Pass");
        pass.set_pipeline(pipeline_);
        pass.set_bind_group(0, *group);
        // The dispatch is sized by the number of polygons, not of vertices, so a single invocation
        // has to cover a whole polygon. With groups of 64, 65 polygons need two groups.
        pass.dispatch(std::max<std::uint32_t>(1, workgroups));
    }
    gpu::resources::shader_registry::record_shader_use(shader_);
    // Recorded after the pass in the same encoder, so the copies see the finished shader output.
    gpu::copy_buffer_to_buffer(encoder, out_positions->buffer(), 0, back_positions->buffer(), 0, 16 * v);
    gpu::copy_buffer_to_buffer(encoder, out_indices->buffer(), 0, back_indices->buffer(), 0, 4 * n);
    gpu::copy_buffer_to_buffer(encoder, out_normals->buffer(), 0, back_normals->buffer(), 0, 16 * v);
    gpu::copy_buffer_to_buffer(encoder, out_uvs->buffer(), 0, back_uvs->buffer(), 0, 8 * v);
    auto commands = gpu::finish_commands(device, encoder);
    if (!commands) return unexpected(commands.error().display());
    gpu::submit(queue, {&*commands});
    // The copies may still be running on the device at this point; the contents can be read only
    // once a mapping has succeeded. The input and output buffers are locals, and just the four
    // readback buffers leave the function.
    return ExtrusionReadback{std::move(*back_positions), std::move(*back_indices), std::move(*back_normals),
                             std::move(*back_uvs), packed->vertex_count, packed->index_count};
}

Result<mesh::TriangleMesh, std::string> read_extrusion(const gpu::Device& device, const ExtrusionReadback& readback) {
    struct Wanted {
        const gpu::resources::TrackedBuffer& buffer;
        const char* refused;    // "Failed to map {} buffer: "
        const char* cancelled;  // no answer at all
    };
    // The order matters: the loops below pair wanted[k] with mappings[k], and treat 1 as the
    // indices and 3 as the uvs. The entries refer to the caller's buffers rather than owning them.
    const Wanted wanted[4] = {{readback.positions, "Failed to map vertices buffer: ", "Vertex map cancelled"},
                              {readback.indices, "Failed to map indices buffer: ", "Index map cancelled"},
                              {readback.normals, "Failed to map normals buffer: ", "Normal map cancelled"},
                              {readback.uvs, "Failed to map uvs buffer: ", "UV map cancelled"}};
    std::vector<gpu::BufferMapping> mappings;
    mappings.reserve(4);
    for (const Wanted& w : wanted) {
        auto mapping = gpu::BufferMapping::request(device, w.buffer.buffer(), gpu::MapMode::Read, 0, w.buffer.size());
        if (!mapping) return unexpected(w.refused + mapping.error().message());
        mappings.push_back(std::move(*mapping));
    }
    // All four requests are made before this one blocking poll, so a single wait serves them all,
    // including any copies still pending from extrude.
    gpu::poll(device, gpu::PollMode::UntilIdle);
    for (std::size_t k = 0; k < 4; ++k) {
        const std::optional<gpu::MapOutcome> outcome = mappings[k].outcome();
        // An empty outcome means the request was never answered, which is reported apart from an
        // answer that carries a failure status.
        if (!outcome) return unexpected(std::string(wanted[k].cancelled));
        if (outcome->status != gpu::MapStatus::Success) {
            // Falls back to the status name so that the error still gives a reason when the device
            // supplies no message.
            const std::string reason =
                outcome->message.empty() ? std::string(gpu::map_status_name(outcome->status)) : outcome->message;
            return unexpected(wanted[k].refused + reason);
        }
    }

    const std::size_t v = readback.vertex_count, n = readback.index_count;
    for (std::size_t k = 0; k < 4; ++k) {
        // Every length is checked before anything is copied, because the memcpy calls below trust
        // the counts and do no bounds checks of their own.
        const std::size_t needed = k == 1 ? 4 * n : (k == 3 ? 8 * v : 16 * v);
        if (mappings[k].bytes().size() < needed) return unexpected(wanted[k].refused + std::string("short mapping"));
    }
    // Drops the fourth component of each vertex record.
    const auto xyz = [&](const gpu::BufferMapping& mapping) {
        const std::uint8_t* wide = mapping.bytes().data();
        std::vector<std::array<float, 3>> narrow(v);
        // Records are 16 bytes apart in the source but 12 in the result, so each vertex is copied
        // separately: vertex 2 is read from byte 32 and lands at byte 24.
        for (std::size_t i = 0; i < v; ++i) std::memcpy(narrow[i].data(), wide + 16 * i, 3 * sizeof(float));
        return narrow;
    };
    mesh::TriangleMesh mesh;
    mesh.positions = xyz(mappings[0]);
    mesh.indices.resize(n);
    std::memcpy(mesh.indices.data(), mappings[1].bytes().data(), n * sizeof(std::uint32_t));
    mesh.normals = xyz(mappings[2]);
    mesh.uvs.resize(v);
    for (std::size_t i = 0; i < v; ++i) std::memcpy(mesh.uvs[i].data(), mappings[3].bytes().data() + 8 * i, 8);
    // Released last, since the mapped bytes are no longer valid after unmapping; by now the mesh
    // owns copies of everything.
    for (gpu::BufferMapping& mapping : mappings) mapping.release();
    return mesh;
}

}  // namespace qv::render::vector_extrusion
