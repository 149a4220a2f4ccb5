/*
 * Copies the tile shader's dot product statistics into a mappable staging buffer, waits for the
 * GPU, converts the four integers to floats and logs one range for N·L and one for N·V. It has to
 * run after the draw that writes the statistics has been submitted.
 */
#include "render/offscreen/gpu/debug_dot_products.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/util/log.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/mapping.hpp"
#include "gpu/webgpu/sync.hpp"
#include "render/offscreen/gpu/adapter_log.hpp"

namespace qv::render::offscreen::debug {
namespace {

// snprintf cuts a line that would exceed the 64 bytes, so a longer label loses its tail and does
// not overrun the array.
std::string dot_range_line(const char* label, float lo, float hi) {
    char text[64];
    std::snprintf(text, sizeof text, "  %s range: [%.4f, %.4f]", label, lo, hi);
    return text;
}

}  // namespace

void read_debug_dot_products(const gpu::Device& device, const gpu::Queue& queue, const gpu::Buffer& statistics) {
    // The statistics buffer is created with Storage and CopySrc but without MapRead, so the CPU
    // can reach its contents only through a copy.
    auto staging = qv::gpu::resources::tracked_create_buffer(
        device, gpu::readback_buffer("offscreen.brdf_tile.debug_staging", kDebugStatisticsBytes));
    if (!staging.ok()) {
        foundation::util::log::record(foundation::util::log::Level::Warn, kBrdfTileLogTarget, [&] {
            return "[M1] failed to allocate debug staging buffer: " + staging.error().message();
        });
        return;
    }
    const gpu::CommandEncoder encoder = gpu::create_command_encoder(device, "offscreen.brdf_tile.debug_readback");
    gpu::copy_buffer_to_buffer(encoder, statistics, 0, staging->buffer(), 0, kDebugStatisticsBytes);
    auto commands = gpu::finish_commands(device, encoder);
    if (!commands.ok()) return;
    gpu::submit(queue, {&*commands});

    auto mapping = gpu::BufferMapping::request(device, staging->buffer(), gpu::MapMode::Read, 0, kDebugStatisticsBytes);
    if (!mapping.ok()) return;
    // Finishes the copy and lets the map request complete before its outcome is examined.
    gpu::poll(device, gpu::PollMode::UntilIdle);
    const auto outcome = mapping->wait(device);
    if (!outcome || outcome->status != gpu::MapStatus::Success || mapping->bytes().size() < kDebugStatisticsBytes)
        return;
    std::array<std::uint32_t, 4> words{};
    // Word order is minimum then maximum, N·L before N·V, and the indices in the log calls below
    // depend on it.
    std::memcpy(words.data(), mapping->bytes().data(), sizeof words);
    mapping->release();

    // 2^-32 in f32: the shader's scale of 4294967295 read back into [0, 1].
    constexpr float kInverseScale = 2.3283064e-10f;
    std::array<float, 4> values{};
    // As a float, 4294967295 rounds to 2^32, so the product is exactly 1. Statistics the shader
    // never touched therefore print as [1.0000, 0.0000], a minimum above its maximum.
    for (std::size_t i = 0; i < 4; ++i) values[i] = static_cast<float>(words[i]) * kInverseScale;
    foundation::util::log::record(foundation::util::log::Level::Info, kBrdfTileLogTarget, [] { return std::string("[M1] Debug Dot Products:"); });
    foundation::util::log::record(foundation::util::log::Level::Info, kBrdfTileLogTarget,
                [&] { return dot_range_line("N\u00B7L", values[0], values[1]); });
    foundation::util::log::record(foundation::util::log::Level::Info, kBrdfTileLogTarget,
                [&] { return dot_range_line("N\u00B7V", values[2], values[3]); });
}

}  // namespace qv::render::offscreen::debug
