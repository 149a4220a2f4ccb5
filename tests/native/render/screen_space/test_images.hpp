// Reading the chains' targets back and saving what the tests look at.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/files/png_writer.hpp"
#include "gpu/webgpu/texture_readback.hpp"
#include "foundation/util/half_float.hpp"

namespace qv::render::screen_space::testing {

// Writes an RGBA8 image under $QV_TEST_PNG_DIR, when that is set.
inline void save_rgba_png(const std::string& name, const std::vector<std::uint8_t>& rgba, std::uint32_t width,
                          std::uint32_t height) {
    const char* folder = std::getenv("QV_TEST_PNG_DIR");
    if (!folder || !*folder) return;
    const auto written = formats::files::write_png_rgba8_with_settings(std::string(folder) + "/" + name, rgba, width, height,
                                                                formats::files::PngWriteSettings{});
    EXPECT_TRUE(written.ok()) << written.error().message();
}

inline std::vector<std::uint8_t> read_rgba8(const gpu::Device& device, const gpu::Queue& queue,
                                            const gpu::Texture& texture) {
    auto bytes = gpu::read_texture(device, queue, texture, 4);
    EXPECT_TRUE(bytes.ok()) << bytes.error().message();
    return bytes.ok() ? *bytes : std::vector<std::uint8_t>{};
}

// An Rgba16Float texture as four floats a texel.
inline std::vector<float> read_rgba16f(const gpu::Device& device, const gpu::Queue& queue,
                                       const gpu::Texture& texture) {
    auto bytes = gpu::read_texture(device, queue, texture, 8);
    EXPECT_TRUE(bytes.ok()) << bytes.error().message();
    std::vector<float> values;
    if (!bytes.ok()) return values;
    for (std::size_t i = 0; i + 1 < bytes->size(); i += 2)
        values.push_back(foundation::util::half_to_float(static_cast<std::uint16_t>((*bytes)[i] | ((*bytes)[i + 1] << 8))));
    return values;
}

// Four floats a texel as RGBA8, each channel times `scale`, alpha opaque.
inline std::vector<std::uint8_t> to_rgba8(const std::vector<float>& rgba, float scale) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < rgba.size(); ++i) {
        const float v = i % 4 == 3 ? 1.0f : rgba[i] * scale;
        bytes.push_back(static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f));
    }
    return bytes;
}

}  // namespace qv::render::screen_space::testing
