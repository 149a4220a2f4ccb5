// What the fused GPU tests share: a device with the fused kernel's storage
// buffers, and two test shaders. The first plays the kernel's side of the
// page table exactly as servicing relies on it, so the fused kernel must
// show the same reports for the same rays; the second reads slot regions
// back from buffers that are no copy sources.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "trace/fused/fused_gpu.hpp"
#include "trace/trace_gpu_test.hpp"

namespace qv::trace::fused::testing {

// The kernel's side of the page table, one thread per simulated ray: a ray
// that finds its page not resident adds to the page's request word and the
// miss counter, one that finds it resident marks it touched.
constexpr const char* kRayShader = R"(
@group(0) @binding(0) var<storage, read_write> table: array<atomic<u32>>;
@group(0) @binding(1) var<storage, read> rays: array<u32>;
@compute @workgroup_size(64)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    if (id.x >= arrayLength(&rays)) { return; }
    let p = rays[id.x];
    if (atomicLoad(&table[4u + 4u * p]) == 0xFFFFFFFFu) {
        atomicAdd(&table[4u + 4u * p + 1u], 1u);
        atomicAdd(&table[0], 1u);
    } else {
        atomicStore(&table[4u + 4u * p + 2u], 1u);
    }
}
)";

// The slot buffers are no copy sources; this copies a word range of one
// into a buffer that is.
constexpr const char* kCopyShader = R"(
@group(0) @binding(0) var<storage, read> source: array<u32>;
@group(0) @binding(1) var<storage, read_write> copied: array<u32>;
@group(0) @binding(2) var<uniform> range: vec4<u32>;
@compute @workgroup_size(64)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    if (id.x >= range.y) { return; }
    copied[id.x] = source[range.x + id.x];
}
)";

class FusedGpuTest : public trace::testing::TraceGpuTest {
protected:
    std::uint32_t storage_buffers_needed() const override { return kFusedStorageBuffersPerStage; }

    // One simulated frame: a thread per ray.
    void trace_rays(const FusedGpu& fused, const std::vector<std::uint32_t>& rays) {
        if (rays.empty()) return;
        const gpu::Buffer ray_buffer = storage_of(rays);
        dispatch(pipeline_of(kRayShader), {{0, {{0, &fused.page_table().buffer()}, {1, &ray_buffer}}}},
                 static_cast<std::uint32_t>((rays.size() + 63) / 64));
    }

    std::vector<std::uint32_t> read_words(const gpu::resources::TrackedBuffer& source, std::uint64_t first_byte,
                                          std::uint64_t bytes) {
        const gpu::Buffer copied = make_buffer(bytes, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
        const std::uint32_t range[4] = {static_cast<std::uint32_t>(first_byte / 4),
                                        static_cast<std::uint32_t>(bytes / 4), 0, 0};
        const gpu::Buffer range_buffer = make_buffer(sizeof(range), WGPUBufferUsage_Uniform, range);
        dispatch(pipeline_of(kCopyShader), {{0, {{0, &source.buffer()}, {1, &copied}, {2, &range_buffer}}}},
                 static_cast<std::uint32_t>((bytes / 4 + 63) / 64));
        return read_as<std::uint32_t>(copied, bytes / 4);
    }

    template <class T>
    static std::vector<std::uint32_t> words_of(const std::vector<T>& records) {
        std::vector<std::uint32_t> words(records.size() * sizeof(T) / 4);
        std::memcpy(words.data(), records.data(), words.size() * 4);
        return words;
    }
};

}  // namespace qv::trace::fused::testing
