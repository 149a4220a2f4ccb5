// Textures, views and copies through the helper layer: texels written by
// the queue travel texture to texture (into a mip level and a layer),
// texture to buffer and buffer to texture unchanged; view descriptions are checked
// against the texture; a write mapping fills a buffer and an abandoned
// mapping leaves the buffer mappable.
#include <numeric>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/mapping.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "gpu/webgpu/textures.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::gpu::testing {
namespace {

using TextureCopiesTest = GpuTest;

// The texels go from source to level 1, layer 2 of chain, on to staging and then to last. Only
// last is read back, so an error in any one of the copies shows up in the final comparison.
TEST_P(TextureCopiesTest, TexelsSurviveEveryKindOfCopy) {
    constexpr std::uint32_t kWidth = 4, kHeight = 2;
    std::vector<std::uint8_t> texels(kWidth * kHeight * 4);
    // Bytes 1 to 32, all different and none zero, so shifted, swapped or unwritten texels cannot
    // pass as correct.
    std::iota(texels.begin(), texels.end(), std::uint8_t{1});
    const WGPUTextureUsage copies = WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst;
    auto source = create_texture(device(), texture_2d("copy source", kWidth, kHeight, WGPUTextureFormat_RGBA8Unorm, copies));
    // Mip level 1 of layer 2 is 4 x 2: the copy lands away from the origin.
    TextureSpec chain_spec = texture_2d_array("copy chain", 2 * kWidth, 2 * kHeight, 3, WGPUTextureFormat_RGBA8Unorm, copies);
    // The base level is 8 x 4, so level 1 halves to 4 x 2 and is exactly the size of the copied
    // region.
    chain_spec.mip_levels = 2;
    auto chain = create_texture(device(), chain_spec);
    auto last = create_texture(device(), texture_2d("copy last", kWidth, kHeight, WGPUTextureFormat_RGBA8Unorm, copies));
    // Copies between buffers and textures need rows at multiples of 256 bytes. Each row holds only
    // 16 bytes of texels, yet two rows take 512 bytes.
    auto staging = create_buffer(device(), BufferSpec{"copy staging", 256 * kHeight,
                                                      WGPUBufferUsage_CopySrc | WGPUBufferUsage_CopyDst});
    // Every result is dereferenced below, so all four must hold a value before going on.
    ASSERT_TRUE(source.ok() && chain.ok() && last.ok() && staging.ok());

    // A queue write may use tight 16-byte rows; only the encoder copies below need 256.
    write_texture(queue(), {*source}, texels, {0, kWidth * 4, kHeight}, {kWidth, kHeight, 1});
    const CommandEncoder encoder = create_command_encoder(device(), "every copy");
    // The destination reads as level 1, x 0, y 0, layer 2. The next copy must name the same place,
    // or it would pick up texels that were never written.
    copy_texture_to_texture(encoder, {*source}, {*chain, 1, 0, 0, 2}, {kWidth, kHeight, 1});
    copy_texture_to_buffer(encoder, {*chain, 1, 0, 0, 2}, {*staging, {0, 256, kHeight}}, {kWidth, kHeight, 1});
    // Commands in one encoder take effect in the order recorded, so this copy sees what the
    // previous one put into staging. Both must describe the buffer with the same 256-byte row
    // layout.
    copy_buffer_to_texture(encoder, {*staging, {0, 256, kHeight}}, {*last}, {kWidth, kHeight, 1});
    auto commands = finish_commands(device(), encoder);
    ASSERT_TRUE(commands.ok()) << commands.error().display();
    // Waits on the value submit returned before the readback starts.
    poll_until(device(), submit(queue(), {&*commands}));

    auto read = read_texture(device(), queue(), *last, 4);
    ASSERT_TRUE(read.ok()) << read.error().display();
    EXPECT_EQ(*read, texels);
}

TEST_P(TextureCopiesTest, ViewSpecsAreCheckedAgainstTheTexture) {
    // Three levels of 8, 4 and 2 texels, numbered 0 to 2. Level 2 is thus the last valid one,
    // which the face view below uses.
    auto cube = create_texture(device(), texture_cube("cube", 8, WGPUTextureFormat_RGBA8Unorm,
                                                      WGPUTextureUsage_TextureBinding, 3));
    auto layers = create_texture(device(), texture_2d_array("five layers", 8, 8, 5, WGPUTextureFormat_RGBA8Unorm,
                                                            WGPUTextureUsage_TextureBinding));
    ASSERT_TRUE(cube.ok() && layers.ok());

    EXPECT_TRUE(create_view(*cube, view_cube("all levels")).ok());
    EXPECT_TRUE(create_view(*cube, view_2d("face 4, level 2", 4, 2)).ok());
    EXPECT_TRUE(create_view(*layers, view_2d_array("layers 1-3", 1, 3)).ok());
    struct Refused {
        const char* what;
        // Borrowed, not owned: it points into cube or layers, which outlive the table.
        const Texture* texture;
        TextureViewSpec spec;
    };
    TextureViewSpec past_the_chain = view_cube("past the chain");
    // Levels end at 2, so 3 is the first one past the chain.
    past_the_chain.base_mip = 3;
    TextureViewSpec two_layers_2d = view_2d("2D over two layers");
    two_layers_2d.layer_count = 2;
    // Each entry breaks one rule: a cube needs six layers and the array has five, layers 3 to 6
    // would need seven, and a 2D view covers a single layer.
    const Refused refused[] = {
        {"a level beyond the chain", &*cube, past_the_chain},
        {"a cube over five layers", &*layers, view_cube("five-layer cube")},
        {"layers beyond the array", &*layers, view_2d_array("layers 3-6", 3, 4)},
        {"a 2D view over two layers", &*layers, two_layers_2d},
    };
    for (const Refused& r : refused) {
        auto view = create_view(*r.texture, r.spec);
        ASSERT_FALSE(view.ok()) << r.what;
        EXPECT_EQ(view.error().kind(), ErrorKind::InvalidArgument) << r.what;
        // The message has to carry the view's label, so that a caller creating many views can tell
        // which one was refused.
        EXPECT_NE(view.error().message().find(r.spec.label), std::string::npos) << view.error().message();
    }
}

TEST_P(TextureCopiesTest, AWriteMappingFillsABufferAndAnAbandonedReadMappingLetsGo) {
    // WebGPU lets MapWrite be combined only with CopySrc, so the bytes reach the readback buffer
    // through a copy.
    auto upload = create_buffer(device(), BufferSpec{"mapped upload", 16, WGPUBufferUsage_MapWrite | WGPUBufferUsage_CopySrc});
    auto readback = create_buffer(device(), readback_buffer("mapped readback", 16));
    ASSERT_TRUE(upload.ok() && readback.ok());
    {
        // The mapping lives in its own block because its end unmaps the buffer. A buffer that is
        // still mapped may not be used by submitted work.
        auto mapping = BufferMapping::request(device(), *upload, MapMode::Write, 0, 16);
        ASSERT_TRUE(mapping.ok()) << mapping.error().display();
        auto outcome = mapping->wait(device());
        // The wait may come back without an outcome, so this is checked before status is read.
        ASSERT_TRUE(outcome.has_value());
        ASSERT_EQ(outcome->status, MapStatus::Success) << outcome->message;
        const std::span<std::uint8_t> bytes = mapping->writable_bytes();
        ASSERT_EQ(bytes.size(), 16u);
        // Fills the 16 bytes with 40 to 55, which the end of the test expects from the other
        // buffer.
        std::iota(bytes.begin(), bytes.end(), std::uint8_t{40});
    }  // unmapped here
    const CommandEncoder encoder = create_command_encoder(device());
    copy_buffer_to_buffer(encoder, *upload, 0, *readback, 0, 16);
    auto commands = finish_commands(device(), encoder);
    ASSERT_TRUE(commands.ok()) << commands.error().display();
    submit(queue(), {&*commands});

    // Requested and dropped at once: the request is cancelled, the buffer unmapped.
    ASSERT_TRUE(BufferMapping::request(device(), *readback, MapMode::Read, 0, 16).ok());
    // This second request succeeds only if the dropped one has released the buffer, since WebGPU
    // refuses to map a buffer that is mapped or has a mapping pending. Nothing waited for the copy
    // explicitly: a mapping completes only after work submitted earlier that uses the buffer.
    auto bytes = map_read(device(), *readback, 0, 16);
    ASSERT_TRUE(bytes.ok()) << bytes.error().display();
    std::vector<std::uint8_t> expected(16);
    std::iota(expected.begin(), expected.end(), std::uint8_t{40});
    EXPECT_EQ(*bytes, expected);
    EXPECT_EQ(map_status_name(MapStatus::CallbackCancelled), "CallbackCancelled");
}

QV_GPU_TEST_ON_BACKENDS(TextureCopiesTest);

}  // namespace
}  // namespace qv::gpu::testing
