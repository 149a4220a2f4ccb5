/*
 * Turns a scene's mesh and SDF content into storage buffers and hands the mesh buffers out as bind
 * group entries. Prepare the scene first: until its mesh buffers exist, the entries point at a
 * shared placeholder instead. Errors come back as results, and device and queue come from the
 * process-wide GPU context.
 */
#include "trace/hybrid/hybrid_scene.hpp"

#include <algorithm>
#include <limits>
#include <mutex>

#include "gpu/context/gpu_context.hpp"
#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"

namespace qv::trace::hybrid {
namespace {

// One placeholder stands in for vertices, indices and BVH at once, so its size has to cover the
// largest of the minimum sizes below.
constexpr std::uint64_t kPlaceholderBytes = 64;
constexpr std::uint64_t kEmptyIndexBytes = 4;
constexpr std::uint64_t kEmptyBvhBytes = 40;

// CopyDst is needed because the contents arrive later through a queue write, which WebGPU refuses
// on a buffer without it.
gpu::BufferSpec scene_buffer(const char* label, std::uint64_t size) {
    return gpu::BufferSpec{label, size, WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst, false};
}

Result<gpu::resources::TrackedBuffer> make(const char* label, std::uint64_t size) {
    auto context = gpu::context::try_ctx();
    QV_TRY(context);
    return gpu::resources::tracked_create_buffer((*context)->device(), scene_buffer(label, size));
}

template <class T>
Result<void> upload(const gpu::resources::TrackedBuffer& buffer, const std::vector<T>& records) {
    // An empty array leaves the buffer as created, which in WebGPU means filled with zeros.
    if (records.empty()) return {};
    auto context = gpu::context::try_ctx();
    QV_TRY(context);
    gpu::write_buffer((*context)->queue(), buffer.buffer(), 0,
                      gpu::bytes_of(std::span<const T>(records.data(), records.size())));
    return {};
}

// Guards the narrowing casts to 32-bit counts below, which would otherwise drop the high bits
// silently.
bool fits_u32(std::size_t count) { return count <= std::numeric_limits<std::uint32_t>::max(); }

}  // namespace

Result<const gpu::resources::TrackedBuffer*> placeholder_storage_buffer() {
    static std::mutex guard;
    static const gpu::resources::TrackedBuffer* shared = nullptr;
    // Held while the buffer is made, so two threads arriving first together cannot create two. A
    // failed creation leaves the pointer null, and the next call tries again.
    const std::lock_guard lock(guard);
    if (shared) return shared;
    auto made = make("hybrid-placeholder-storage", kPlaceholderBytes);
    QV_TRY(made);
    // Kept for the process: bind groups made from it may outlive any owner.
    shared = new gpu::resources::TrackedBuffer(std::move(made).value());
    return shared;
}

Result<void> HybridScene::prepare_gpu_resources() {
    if (sdf.primitive_count() > 0) {
        auto primitives = make("hybrid-sdf-primitives", 4);
        QV_TRY(primitives);
        auto nodes = make("hybrid-sdf-nodes", 4);
        QV_TRY(nodes);
        if (!fits_u32(sdf.node_count())) return unexpected(Error::render("hybrid SDF scene has too many nodes"));
        sdf_buffers = SdfBuffers{std::move(primitives).value(), std::move(nodes).value(), sdf.primitive_count(),
                                 static_cast<std::uint32_t>(sdf.node_count())};
    }
    // A filled `mesh_buffers` means the upload is done, so a mesh changed afterwards reaches the
    // GPU only if that member is reset first.
    if (mesh && !mesh->vertices.empty() && !mesh_buffers) {
        if (!fits_u32(mesh->vertices.size()) || !fits_u32(mesh->indices.size()) || !fits_u32(mesh->bvh_nodes.size()))
            return unexpected(Error::render("hybrid mesh is too large for 32-bit counts"));
        auto vertices = make("hybrid-mesh-vertices", mesh->vertices.size() * sizeof(trace::mesh_atlas::Vertex));
        QV_TRY(vertices);
        // Vertices are known to exist here, but indices and nodes may be missing, and WebGPU does
        // not accept an empty binding. No indices gives 4 bytes, three give 12.
        auto indices = make("hybrid-mesh-indices",
                            std::max<std::uint64_t>(mesh->indices.size() * sizeof(std::uint32_t), kEmptyIndexBytes));
        QV_TRY(indices);
        auto bvh = make("hybrid-mesh-bvh", std::max<std::uint64_t>(
                                               mesh->bvh_nodes.size() * sizeof(trace::mesh_atlas::BvhNode),
                                               kEmptyBvhBytes));
        QV_TRY(bvh);
        auto wrote = upload(*vertices, mesh->vertices);
        QV_TRY(wrote);
        wrote = upload(*indices, mesh->indices);
        QV_TRY(wrote);
        wrote = upload(*bvh, mesh->bvh_nodes);
        QV_TRY(wrote);
        // Stored only after the last upload succeeded, so a failure above leaves the member empty
        // and the next call starts over. The counts are the real ones: a mesh without indices
        // reports 0 although its buffer holds 4 bytes.
        mesh_buffers = MeshBuffers{std::move(vertices).value(),
                                   std::move(indices).value(),
                                   std::move(bvh).value(),
                                   static_cast<std::uint32_t>(mesh->vertices.size()),
                                   static_cast<std::uint32_t>(mesh->indices.size()),
                                   static_cast<std::uint32_t>(mesh->bvh_nodes.size())};
    }
    return {};
}

Result<std::vector<WGPUBindGroupEntry>> HybridScene::get_mesh_bind_entries() const {
    if (mesh_buffers) {
        // The entries carry plain handles and own nothing, so the scene must keep its buffers
        // until the bind group is made.
        return std::vector<WGPUBindGroupEntry>{gpu::buffer_entry(0, mesh_buffers->vertex_buffer.buffer()),
                                               gpu::buffer_entry(1, mesh_buffers->index_buffer.buffer()),
                                               gpu::buffer_entry(2, mesh_buffers->bvh_buffer.buffer())};
    }
    auto placeholder = placeholder_storage_buffer();
    QV_TRY(placeholder);
    const gpu::Buffer& buffer = (*placeholder)->buffer();
    return std::vector<WGPUBindGroupEntry>{gpu::buffer_entry(0, buffer), gpu::buffer_entry(1, buffer),
                                           gpu::buffer_entry(2, buffer)};
}

}  // namespace qv::trace::hybrid
