// A device per test with textures the frames can hold, a private folder for
// the files they write, and readers for those files.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "gpu/webgpu/buffers.hpp"
#include "gpu/resources/tracked.hpp"
#include "support/gpu_fixture.hpp"
#include "support/temp_dir.hpp"

namespace qv::render::frames::testing {

// Exactly representable values only (normal halves and zero).
inline std::uint16_t to_half(float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    if ((bits & 0x7FFFFFFFu) == 0) return static_cast<std::uint16_t>(sign);
    const std::uint32_t exponent = ((bits >> 23) & 0xFFu) - 127 + 15;
    return static_cast<std::uint16_t>(sign | (exponent << 10) | ((bits >> 13) & 0x3FFu));
}

inline std::vector<std::uint8_t> half_bytes(const std::vector<float>& values) {
    std::vector<std::uint8_t> bytes;
    for (float v : values) {
        const std::uint16_t h = to_half(v);
        bytes.push_back(static_cast<std::uint8_t>(h & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(h >> 8));
    }
    return bytes;
}

struct Png {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

// Decoded as RGBA8; a file libpng cannot read fails the test and gives an
// empty image.
Png decode_png(const std::string& path);

struct ExrChannel {
    bool linear = false;
    std::vector<float> samples;
};

// Channels by name (the map's order is the stored, sorted order).
std::map<std::string, ExrChannel> read_exr(const std::string& path);

inline std::vector<std::uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FrameTest : public gpu::testing::GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(temp_.ok()) << "cannot create a temporary folder";
        dir_ = temp_.path();
    }

    std::string path(const std::string& name) const { return temp_.file(name); }

    // A 2D texture holding `bytes` (tight rows), readable by the frames.
    gpu::resources::TrackedTexture texture(WGPUTextureFormat format, std::uint32_t width, std::uint32_t height,
                                      const std::vector<std::uint8_t>& bytes,
                                      WGPUTextureUsage usage = WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst) {
        gpu::resources::TrackedTexture made =
            gpu::resources::tracked_create_texture(
                device(), gpu::texture_2d("frame test texture", width, height, format, usage | WGPUTextureUsage_CopyDst))
                .value();
        gpu::write_texture(queue(), {.texture = made.texture()}, bytes,
                           {0, static_cast<std::uint32_t>(bytes.size() / height), height}, {width, height, 1});
        return made;
    }

    gpu::resources::TrackedTexture half_texture(std::uint32_t width, std::uint32_t height, const std::vector<float>& rgba) {
        return texture(WGPUTextureFormat_RGBA16Float, width, height, half_bytes(rgba));
    }

    ::qv::testing::TempDir temp_{"frames"};
    std::filesystem::path dir_;
};

}  // namespace qv::render::frames::testing
