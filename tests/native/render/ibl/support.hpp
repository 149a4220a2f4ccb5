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

#include "gpu/context/gpu_context.hpp"
#include "render/ibl/image_io.hpp"
#include "foundation/util/half_float.hpp"

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace qv::render::ibl::testing {

class IblGpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto context = gpu::context::try_ctx();
        ASSERT_TRUE(context.ok()) << context.error().display();
        ctx_ = *context;
        ASSERT_TRUE(temp_.ok()) << "cannot create a temporary folder";
        dir_ = temp_.path();
    }
    const gpu::Device& device() const { return ctx_->device(); }
    const gpu::Queue& queue() const { return ctx_->queue(); }

    const gpu::context::GpuContext* ctx_ = nullptr;
    ::qv::testing::TempDir temp_{"ibl"};
    std::filesystem::path dir_;
};

// Channel c of every texel of RGBA half-float bytes.
inline std::vector<float> channel(const std::vector<std::uint8_t>& texels, int c) {
    std::vector<float> out;
    for (std::size_t at = static_cast<std::size_t>(c) * 2; at + 1 < texels.size(); at += 8)
        out.push_back(foundation::util::half_to_float(static_cast<std::uint16_t>(texels[at] | texels[at + 1] << 8)));
    return out;
}

using ::qv::testing::read_file;
using ::qv::testing::write_file;

}  // namespace qv::render::ibl::testing
