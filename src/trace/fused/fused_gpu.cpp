/*
 * Owns the GPU buffers of the fused path and connects them to the page service that fills them.
 * Creation checks the device limits, sizes and creates the buffers, and starts the service last.
 * From then on servicing and table publishing go through the nested Device, which reads and writes
 * the page table and uploads decoded pages into their slots. The kernel sees the same buffers
 * through bind_entries, so slot offsets here and in the uniforms must describe one layout.
 */
#include "trace/fused/fused_gpu.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/device.hpp"
#include "gpu/webgpu/sync.hpp"
#include "points/splat/page_table.hpp"

namespace qv::trace::fused {

namespace {

// A view of the records' memory, not a copy: the source must outlive its use, and the bytes reach
// the GPU exactly as the struct lays them out.
template <class T>
std::span<const std::uint8_t> record_bytes(std::span<const T> records) {
    return {reinterpret_cast<const std::uint8_t*>(records.data()), records.size_bytes()};
}

template <class T>
void write_records(const gpu::Queue& queue, const gpu::Buffer& buffer, std::uint64_t offset,
                   const std::vector<T>& records) {
    // With nothing to write, the slot's earlier contents stay in the buffer.
    if (records.empty()) return;
    gpu::write_buffer(queue, buffer, offset, record_bytes(std::span<const T>(records)));
}

Result<gpu::resources::TrackedBuffer> filled_buffer(const gpu::Device& device, const char* label,
                                               std::span<const std::uint8_t> contents, WGPUBufferUsage usage) {
    return gpu::resources::tracked_create_buffer_init(device, {.label = label, .contents = contents, .usage = usage});
}

// The storage buffers are bound whole, so one the device cannot bind
// would fail only when the kernel binds it, after every buffer before it
// had been set aside; its size is refused before anything is created.
std::optional<Error> fused_size_refusal(const gpu::Limits& limits, const points::splat::FusedBufferSizes& sizes) {
    // A buffer has to satisfy both limits. With WebGPU's defaults of 128 MiB per storage binding
    // and 256 MiB per buffer, the binding limit decides.
    const std::uint64_t largest = std::min(limits.max_storage_buffer_binding_size, limits.max_buffer_size);
    for (auto [label, size] : {std::pair{"fusion-bvh", sizes.bvh}, std::pair{"fusion-page-table", sizes.page_table},
                               std::pair{"fusion-splat-soa", sizes.splat_records},
                               std::pair{"fusion-splat-inverse-covariance", sizes.inverse_covariances},
                               std::pair{"fusion-copc-point-pages", sizes.point_records}}) {
        if (size > largest)
            return Error::budget(std::string(label) + " of " + std::to_string(size) +
                                 " bytes exceeds the device's largest storage binding of " + std::to_string(largest) +
                                 " bytes; lower the slot counts or the page capacity");
    }
    return std::nullopt;
}

}  // namespace

std::optional<Error> fused_binding_refusal(std::uint32_t granted) {
    // No value means the device can go ahead; a grant exactly equal to the need is enough.
    if (granted >= kFusedStorageBuffersPerStage) return std::nullopt;
    return Error::degraded_capability("the fused splat/LiDAR/terrain path binds " +
                                      std::to_string(kFusedStorageBuffersPerStage) +
                                      " storage buffers per compute stage but this device grants " +
                                      std::to_string(granted) +
                                      " (deterministic mode pins the WebGPU default of 8)");
}

// The page table and slot buffers as servicing reaches them.
class FusedGpu::Device final : public points::splat::PageTableDevice {
public:
    explicit Device(FusedGpu& gpu) : gpu_(gpu) {}

    Result<std::vector<std::uint32_t>> read_table(std::uint64_t bytes) override {
        // A copy of any other length is a validation error on the device.
        const std::uint64_t table = gpu_.sizes_.page_table;
        // The upper bound also protects the copy's destination, since the readback buffer is
        // created with the table's size.
        if (bytes == 0 || bytes % 4 != 0 || bytes > table)
            return unexpected(Error::invalid_argument("page-table readback of " + std::to_string(bytes) +
                                                      " bytes: the count must be a multiple of 4 in 4.." +
                                                      std::to_string(table)));
        const gpu::Device& device = *gpu_.device_;
        const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "fusion-page-table-readback");
        // WebGPU lets a mappable read buffer be only a copy destination besides, so the storage
        // table cannot be mapped itself and goes through a second buffer.
        gpu::copy_buffer_to_buffer(encoder, gpu_.page_table_.buffer(), 0, gpu_.readback_.buffer(), 0, bytes);
        auto commands = gpu::finish_commands(device, encoder);
        QV_TRY(commands);
        gpu::submit(*gpu_.queue_, {&*commands});
        // The copy has to finish before the map below, so this blocks the calling thread until the
        // device is idle.
        gpu::poll(device, gpu::PollMode::UntilIdle);
        auto mapped = gpu::map_read(device, gpu_.readback_.buffer(), 0, bytes);
        if (!mapped) return unexpected(Error::readback("page-table map failed: " + mapped.error().message()));
        std::vector<std::uint32_t> words(mapped->size() / 4);
        // Copied into an owned vector so that the result does not depend on the mapping.
        std::memcpy(words.data(), mapped->data(), words.size() * 4);
        return words;
    }

    Result<void> write_table(std::span<const std::uint32_t> words) override {
        // Writes from the start of the table with no length check here, so the caller must pass no
        // more words than the table holds.
        gpu::write_buffer(*gpu_.queue_, gpu_.page_table_.buffer(), 0,
                          record_bytes(std::span<const std::uint32_t>(words)));
        return {};
    }

    // Page trees at ((s + k) × N + B) nodes, k = 0 for splat and S for point
    // slots; records at element s × C of their kind's arrays.
    Result<void> upload_page(const points::splat::DecodedPage& page, std::uint32_t slot) override {
        const bool points = page.kind == points::splat::PageKind::Point;
        // Point slots follow all splat slots in the one node buffer. With 4 splat slots, 10 nodes
        // per slot and a first slot node of 7, splat slot 2 starts at node 2 × 10 + 7 = 27 and
        // point slot 2 at (2 + 4) × 10 + 7 = 67. Widening the slot first keeps the sum and product
        // in 64 bits.
        const std::uint64_t first_node =
            (std::uint64_t{slot} + (points ? gpu_.splat_slots_ : 0)) * gpu_.sizes_.slot_nodes +
            gpu_.sizes_.first_slot_node;
        // No shift for points here: each kind has its own record buffers, so both count slots from
        // 0. With a capacity of 1000, slot 2 starts at record 2000.
        const std::uint64_t first_record = std::uint64_t{slot} * gpu_.page_capacity_;
        const gpu::Queue& queue = *gpu_.queue_;
        write_records(queue, gpu_.bvh_.buffer(), first_node * sizeof(points::splat::FusionNode), page.nodes);
        if (points) {
            write_records(queue, gpu_.point_records_.buffer(), first_record * sizeof(points::splat::FusionPoint),
                          page.points);
        } else {
            // A splat and its inverse covariance share one index, so both arrays are written from
            // the same first record.
            write_records(queue, gpu_.splat_records_.buffer(), first_record * sizeof(points::splat::FusionSplat),
                          page.splats);
            write_records(queue, gpu_.inverse_covariances_.buffer(), first_record * sizeof(points::splat::FusionInvCov),
                          page.inv_covs);
        }
        return {};
    }

private:
    // A plain reference back to the owner, so the FusedGpu must stay at one address for as long as
    // this object lives; create keeps it on the heap for that.
    FusedGpu& gpu_;
};

Result<std::unique_ptr<FusedGpu>> FusedGpu::create(const gpu::Device& device, const gpu::Queue& queue,
                                                   const points::splat::FusedScene& scene,
                                                   std::span<const points::splat::Aabb> terrain_tiles,
                                                   foundation::memory::AllocationOwner owner) {
    // Both refusals come before the first buffer is created, so a refused device costs no GPU
    // memory.
    auto limits = gpu::device_limits(device);
    QV_TRY(limits);
    if (auto refusal = fused_binding_refusal(limits->max_storage_buffers_per_shader_stage))
        return unexpected(std::move(*refusal));

    const points::splat::FusionParams& params = scene.params();
    // The node count is needed three times: for the buffer sizes, for the uniforms and for the
    // object itself.
    const std::vector<points::splat::FusionNode> nodes = points::splat::top_level_nodes(scene, terrain_tiles);
    const auto top_level = static_cast<std::uint32_t>(nodes.size());
    const points::splat::FusedBufferSizes sizes = points::splat::fused_buffer_sizes(top_level, scene.page_count(), params);
    if (auto refusal = fused_size_refusal(*limits, sizes)) return unexpected(std::move(*refusal));

    // Created in the kernel's documented order; a failure drops those made.
    std::vector<gpu::resources::TrackedBuffer> buffers;
    auto bvh = gpu::resources::tracked_create_buffer(device, gpu::storage_buffer("fusion-bvh", sizes.bvh));
    QV_TRY(bvh);
    // A scene without top-level nodes still gets its buffer, only without a first write.
    if (!nodes.empty())
        gpu::write_buffer(queue, bvh->buffer(), 0, record_bytes(std::span<const points::splat::FusionNode>(nodes)));
    // The position in this vector is what the constructor goes by: 0 nodes, 1 page table, 2
    // readback, 3 splat records, 4 inverse covariances, 5 point records, 6 uniforms, 7 fog. Adding
    // or moving a buffer means changing the indices there too.
    buffers.push_back(std::move(*bvh));

    const points::splat::PageTableCopy table(scene.page_count());
    // CopySrc serves read_table and CopyDst serves write_table.
    auto page_table = filled_buffer(device, "fusion-page-table", record_bytes(table.words()),
                                    WGPUBufferUsage_Storage | WGPUBufferUsage_CopyDst | WGPUBufferUsage_CopySrc);
    QV_TRY(page_table);
    buffers.push_back(std::move(*page_table));
    auto readback =
        gpu::resources::tracked_create_buffer(device, gpu::readback_buffer("fusion-page-table-readback", sizes.page_table));
    QV_TRY(readback);
    buffers.push_back(std::move(*readback));

    // These three become entries 3, 4 and 5, so the order of the list matters.
    for (auto [label, size] : {std::pair{"fusion-splat-soa", sizes.splat_records},
                               std::pair{"fusion-splat-inverse-covariance", sizes.inverse_covariances},
                               std::pair{"fusion-copc-point-pages", sizes.point_records}}) {
        auto records = gpu::resources::tracked_create_buffer(device, gpu::storage_buffer(label, size));
        QV_TRY(records);
        buffers.push_back(std::move(*records));
    }

    const auto uniform_record =
        points::splat::fusion_uniform_bytes(params, top_level, scene.page_count(), !terrain_tiles.empty());
    auto uniforms =
        filled_buffer(device, "fusion-uniforms", {reinterpret_cast<const std::uint8_t*>(uniform_record.data()), uniform_record.size()},
                      WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
    QV_TRY(uniforms);
    buffers.push_back(std::move(*uniforms));
    const auto fog = points::splat::volumetric_param_bytes(params);
    auto fog_record = filled_buffer(device, "fusion-volumetric-params",
                                    {reinterpret_cast<const std::uint8_t*>(fog.data()), fog.size()},
                                    WGPUBufferUsage_Uniform);
    QV_TRY(fog_record);
    buffers.push_back(std::move(*fog_record));

    std::unique_ptr<FusedGpu> gpu(new FusedGpu(device, queue, std::move(buffers), sizes, top_level,
                                               params.splat_slots, params.page_capacity,
                                               scene.page_count()));
    // Started last, so no earlier failure has a service to stop; if the start itself fails, the
    // unique_ptr releases the buffers.
    auto service = points::splat::PageService::start(scene, owner);
    QV_TRY(service);
    gpu->service_ = std::move(*service);
    return gpu;
}

// Expects exactly the eight buffers create pushed, in that order. Members are initialised in their
// declaration order rather than this list's, which does no harm because each one moves from a
// different element. The device and queue are kept as pointers and must outlive the object. The
// nested Device only stores its reference here, so it can be made before construction ends.
FusedGpu::FusedGpu(const gpu::Device& device, const gpu::Queue& queue, std::vector<gpu::resources::TrackedBuffer> buffers,
                   points::splat::FusedBufferSizes sizes, std::uint32_t top_level_nodes, std::uint32_t splat_slots,
                   std::uint32_t page_capacity, std::uint32_t pages)
    : device_(&device),
      queue_(&queue),
      uniforms_(std::move(buffers[6])),
      bvh_(std::move(buffers[0])),
      page_table_(std::move(buffers[1])),
      splat_records_(std::move(buffers[3])),
      inverse_covariances_(std::move(buffers[4])),
      point_records_(std::move(buffers[5])),
      fog_record_(std::move(buffers[7])),
      readback_(std::move(buffers[2])),
      sizes_(sizes),
      top_level_nodes_(top_level_nodes),
      splat_slots_(splat_slots),
      page_capacity_(page_capacity),
      index_bytes_(std::uint64_t{pages} * kIndexEntryBytes),
      table_device_(std::make_unique<Device>(*this)) {}

// The destructor body runs before any member is destroyed, so the service goes while the buffers
// and the table device it was given still exist.
FusedGpu::~FusedGpu() { service_.reset(); }

// Bindings 6 to 10 are storage buffers, 5 and 11 uniform ones. The readback buffer is left out
// because only copies and maps use it.
std::array<WGPUBindGroupEntry, 7> FusedGpu::bind_entries() const {
    return {gpu::buffer_entry(5, uniforms_.buffer()),           gpu::buffer_entry(6, bvh_.buffer()),
            gpu::buffer_entry(7, page_table_.buffer()),         gpu::buffer_entry(8, splat_records_.buffer()),
            gpu::buffer_entry(9, inverse_covariances_.buffer()), gpu::buffer_entry(10, point_records_.buffer()),
            gpu::buffer_entry(11, fog_record_.buffer())};
}

Result<std::vector<std::uint32_t>> FusedGpu::read_table(std::uint64_t bytes) { return table_device_->read_table(bytes); }

Result<void> FusedGpu::publish_table() { return service_->publish_table(*table_device_); }

Result<points::splat::ServiceReport> FusedGpu::service(std::uint64_t tick) { return service_->service(*table_device_, tick); }

// Applies page visits to the table from the CPU, by reading it whole, editing the words and
// writing it back. Other table writes must not fall between the read and the write, as the write
// would replace them.
Result<void> FusedGpu::simulate_visits(std::span<const std::uint32_t> visits) {
    const std::uint32_t pages = service_->residency().page_count();
    // All pages are checked before the table is read, so one bad index leaves the table untouched,
    // and the word lookups below stay within the scene's pages.
    for (const std::uint32_t page : visits)
        if (page >= pages)
            return unexpected(Error::invalid_argument("page " + std::to_string(page) + " is not in the scene's " +
                                                      std::to_string(pages) + " page(s)"));
    auto words = table_device_->read_table(sizes_.page_table);
    QV_TRY(words);
    for (const std::uint32_t page : visits) {
        // Repeated visits count as requests but not as touches. With page 3 not resident and page
        // 5 resident, visits {3, 3, 5, 5} add 2 to page 3's requests and 2 to the table's misses,
        // and set page 5's touched word to 1.
        if ((*words)[points::splat::page_table_slot_word(page)] == points::splat::kPageNotResident) {
            ++(*words)[points::splat::page_table_request_word(page)];
            ++(*words)[points::splat::kPageTableMissWord];
        } else {
            (*words)[points::splat::page_table_touched_word(page)] = 1;
        }
    }
    return table_device_->write_table(*words);
}

points::splat::PagingStats FusedGpu::paging_stats() const noexcept {
    points::splat::PagingStats stats = service_->stats();
    // The service's counters are kept and these two sizes set from this object, which knows the
    // buffer layout.
    stats.pool_bytes = sizes_.pool_bytes();
    stats.index_bytes = index_bytes_;
    return stats;
}

}  // namespace qv::trace::fused
