// Shared by the IBL tests: the process GPU context, a private temporary
// folder, half-float texel reading and whole-file helpers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "context/gpu_context.hpp"
#include "ibl/image_io.hpp"

namespace qv::ibl::testing {

class IblGpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto context = context::try_ctx();
        // A fatal failure here makes gtest skip the test body, but TearDown() still runs.
        ASSERT_TRUE(context.ok()) << context.error().display();
        ctx_ = *context;
        // mkdtemp() needs the six trailing X characters and overwrites them with the name it
        // picked, so the string must be writable and holds the real path afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "quarvex-ibl-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of TearDown().
        std::filesystem::remove_all(dir_, ignored);
    }
    const gpu::Device& device() const { return ctx_->device(); }
    const gpu::Queue& queue() const { return ctx_->queue(); }

    // Borrowed from the context module; the fixture does not delete it.
    const context::GpuContext* ctx_ = nullptr;
    std::filesystem::path dir_;
};

// Channel c of every texel of RGBA half-float bytes.
inline std::vector<float> channel(const std::vector<std::uint8_t>& texels, int c) {
    std::vector<float> out;
    // A texel is four two-byte halves, low byte first. Channel 2 starts at byte 4 and goes on at
    // 12 and 20; bytes 0x00 0x3C join to 0x3C00, which is 1.0.
    for (std::size_t at = static_cast<std::size_t>(c) * 2; at + 1 < texels.size(); at += 8)
        out.push_back(half_to_float(static_cast<std::uint16_t>(texels[at] | texels[at + 1] << 8)));
    return out;
}

inline std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    // A file that cannot be opened gives an empty vector, not an error.
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace qv::ibl::testing
