// The light pass tests' GPU side: a host G-buffer uploaded as textures, and
// a small RGBA8Unorm target cleared to black, drawn, read back and saved
// for a look (light_test_scene.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "gpu/webgpu/textures.hpp"
#include "light_test_scene.hpp"
#include "scene/lights/gpu/light_pass.hpp"
#include "support/gpu_fixture.hpp"

namespace qv::scene::lights::testing {

// A linear format: a byte is the shader's value times 255, which is what to_byte predicts, with no
// sRGB encoding between.
inline constexpr WGPUTextureFormat kTargetFormat = WGPUTextureFormat_RGBA8Unorm;
// Must agree with the pass that draw() opens: this colour format, no depth attachment and one
// sample.
inline const LightPassTargets kTestTargets{kTargetFormat, std::nullopt, 1};

struct UploadedGBuffer {
    gpu::Texture albedo, normal, depth;
    gpu::TextureView albedo_view, normal_view, depth_view;
    // The pointers lead into this object, so it must outlive their use, and views taken before a
    // move or copy still point at the old object.
    GBufferViews views() const { return {&albedo_view, &normal_view, &depth_view}; }
};

class LightPassTest : public gpu::testing::GpuTest {
protected:
    template <class T>
    gpu::Texture upload_texture(std::uint32_t size, WGPUTextureFormat format, const std::vector<T>& texels,
                                std::uint32_t texel_bytes) {
        gpu::Texture texture =
            make_texture(size, size, format, WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
        // Rows are tightly packed, so texel_bytes must match both the format and the vector's
        // layout: at size 64, an RGBA32Float row is 64 * 16 = 1024 bytes.
        gpu::write_texture(queue(), {.texture = texture}, gpu::bytes_of(std::span<const T>(texels)),
                           {.bytes_per_row = size * texel_bytes, .rows_per_image = size}, {size, size, 1});
        return texture;
    }

    UploadedGBuffer upload(const GBufferImage& g) {
        UploadedGBuffer u;
        u.albedo = upload_texture(g.size, WGPUTextureFormat_RGBA8Unorm, g.albedo, 4);
        u.normal = upload_texture(g.size, WGPUTextureFormat_RGBA32Float, g.normal, 16);
        u.depth = upload_texture(g.size, WGPUTextureFormat_R32Float, g.depth, 4);
        u.albedo_view = make_view(u.albedo);
        u.normal_view = make_view(u.normal);
        u.depth_view = make_view(u.depth);
        return u;
    }

    // Clears a size x size target to black, runs `draw` in one pass over it
    // and returns its RGBA bytes, saved as <name>_<backend>.png.
    std::vector<std::uint8_t> draw(const std::string& name, std::uint32_t size,
                                   const std::function<void(gpu::RenderPass&)>& record) {
        const gpu::Texture target =
            make_texture(size, size, kTargetFormat, WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc);
        const gpu::TextureView view = make_view(target);
        run_commands([&](const gpu::CommandEncoder& encoder) {
            // Alpha is cleared to 0 as well, so a pixel nothing draws on reads back as four zero
            // bytes.
            render_pass(encoder, view, {0, 0, 0, 0}, nullptr, record);
        });
        auto pixels = gpu::read_texture(device(), queue(), target, 4);
        EXPECT_TRUE(pixels.ok());
        // After a failed readback a black picture of full size keeps the callers' pixel indices in
        // range; the failure is already reported.
        if (!pixels.ok()) return std::vector<std::uint8_t>(size * size * 4, 0);
        save_for_a_look(name + "_" + std::string(display_name(GetParam())), *pixels, size);
        return std::move(*pixels);
    }

    static std::array<int, 3> rgb(const std::vector<std::uint8_t>& pixels, std::uint32_t size, std::uint32_t x,
                                  std::uint32_t y) {
        // Four bytes per pixel, row by row from the top: at size 64, pixel (2, 1) starts at (64 +
        // 2) * 4 = 264. Both x and y must be below size, as nothing checks them.
        const std::size_t i = (static_cast<std::size_t>(y) * size + x) * 4;
        return {pixels[i], pixels[i + 1], pixels[i + 2]};
    }

    void expect_no_device_errors() {
        for (const auto& [type, message] : reports_.take_errors()) ADD_FAILURE() << message;
    }
};

}  // namespace qv::scene::lights::testing
