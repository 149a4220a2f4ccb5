// The page table's bucket hash as the shaders compute it (the shared WGSL
// text) against the host's, on lavapipe and llvmpipe: a shader that hashed
// a tile differently would probe the wrong bucket and miss resident tiles.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/pipelines.hpp"
#include "gpu/webgpu/sync.hpp"
#include "terrain/height_streaming/page_table_image.hpp"
#include "shaders/library.hpp"
#include "shaders/terrain_sources.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::terrain::height_streaming {
namespace {

constexpr std::string_view kHashProbe = R"(
@group(0) @binding(0) var<storage, read> tiles: array<vec4<u32>>;
@group(0) @binding(1) var<storage, read_write> hashes: array<u32>;

@compute @workgroup_size(1)
fn main(@builtin(global_invocation_id) id: vec3<u32>) {
    let t = tiles[id.x];
    hashes[id.x] = height_page_hash(t.x, t.y, t.z);
}
)";

class PageTableHashTest : public gpu::testing::GpuTest {};

TEST_P(PageTableHashTest, ShaderHashesEveryTileAsTheHostDoes) {
    // The root, neighbours that differ in one coordinate, the deepest level
    // a shader walks, and words whose products and rotation wrap.
    const std::vector<TileId> tiles = {
        {0, 0, 0},          {1, 0, 0},          {1, 1, 0},          {1, 0, 1},
        {5, 31, 17},        {5, 17, 31},        {12, 4095, 0},      {23, 8388607, 8388607},
        {23, 4194304, 1},   {31, 0xFFFFFFFFu, 0}, {0xFFFFFFFEu, 0x80000000u, 0x7FFFFFFFu},
    };
    std::vector<std::uint32_t> words;
    for (const TileId& tile : tiles) words.insert(words.end(), {tile.lod, tile.x, tile.y, 0u});
    const std::uint64_t tile_bytes = words.size() * 4;
    const std::uint64_t hash_bytes = tiles.size() * 4;
    gpu::Buffer input = make_buffer(tile_bytes, WGPUBufferUsage_Storage, words.data());
    gpu::Buffer output = make_buffer(hash_bytes, WGPUBufferUsage_Storage | WGPUBufferUsage_CopySrc);
    gpu::Buffer readback = make_buffer(hash_bytes, WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);

    auto layout = gpu::create_bind_group_layout(
        device(), "hash probe",
        {gpu::buffer_layout_entry(0, WGPUShaderStage_Compute, WGPUBufferBindingType_ReadOnlyStorage),
         gpu::buffer_layout_entry(1, WGPUShaderStage_Compute, WGPUBufferBindingType_Storage)});
    ASSERT_TRUE(layout.ok());
    auto pipeline_layout = gpu::create_pipeline_layout(device(), "hash probe", {&*layout});
    ASSERT_TRUE(pipeline_layout.ok());
    const std::string program =
        std::string(shaders::required_text(shaders::kHeightPageHashPath)) + "\n" + std::string(kHashProbe);
    auto pipeline = gpu::create_compute_pipeline(
        device(), {.label = "hash probe", .layout = *pipeline_layout, .compute = {make_shader(program), "main"}});
    ASSERT_TRUE(pipeline.ok()) << pipeline.error().display();
    auto group = gpu::create_bind_group(device(), "hash probe", *layout,
                                        {gpu::buffer_entry(0, input), gpu::buffer_entry(1, output)});
    ASSERT_TRUE(group.ok()) << group.error().display();
    run_commands([&](const gpu::CommandEncoder& encoder) {
        {
            gpu::ComputePass pass = gpu::begin_compute_pass(encoder, "hash probe");
            pass.set_pipeline(*pipeline);
            pass.set_bind_group(0, *group);
            pass.dispatch(static_cast<std::uint32_t>(tiles.size()), 1);
        }
        gpu::copy_buffer_to_buffer(encoder, output, 0, readback, 0, hash_bytes);
    });
    auto read = gpu::map_read(device(), readback, 0, hash_bytes);
    ASSERT_TRUE(read.ok());
    std::vector<std::uint32_t> hashes(tiles.size());
    std::memcpy(hashes.data(), read->data(), hash_bytes);
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        EXPECT_EQ(hashes[i], height_page_hash(tiles[i])) << tiles[i];
    }
}

QV_GPU_TEST_ON_BACKENDS(PageTableHashTest);

}  // namespace
}  // namespace qv::terrain::height_streaming
