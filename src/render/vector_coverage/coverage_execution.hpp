// One compiled analytic scene through the three coverage passes, verified
// and read back. Nothing is trusted blindly: after the bin pass the device's
// membership total must equal the host's measurement, after the raster and
// resolve passes their stage markers must be set; a stage missing its proof
// is resubmitted at most three times, each resubmission recorded as a
// "dispatch_retry" degradation, and any overflow word becomes a one-line
// JSON error instead of a truncated image. Everything is made for the call.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "render/vector_coverage/coverage_stages.hpp"
#include "vector/coverage/compiled_scene.hpp"

namespace qv::render::vector_coverage {

struct CoverageRenderOutput {
    std::vector<float> coverage;  // layers x height x width, layer-major
    std::vector<float> resolved;  // height x width x 4, premultiplied linear
    std::vector<std::uint8_t> rgba;  // height x width x 4, straight
    std::string output_sha256;
    std::uint64_t measured_memberships = 0;
    std::uint64_t written_memberships = 0;
    std::uint64_t populated_tiles = 0;
    std::uint64_t allocation_bytes = 0;
    std::uint64_t primitive_count = 0;
    std::uint64_t line_count = 0;
    std::uint64_t arc_count = 0;
    double wall_ms = 0.0;
    std::uint32_t tile_columns = 0;
    std::uint32_t tile_rows = 0;
    std::uint32_t tile_capacity = 0;
    std::uint32_t active_pixel_count = 0;
    std::uint32_t resolve_pixel_count = 0;
    std::uint32_t dispatch_retries = 0;
    std::array<std::uint32_t, 4> structured_errors{};
};

Result<CoverageRenderOutput> render_prepared_coverage(const gpu::Device& device, const gpu::Queue& queue,
                                                      const qv::vector::coverage::CoverageGeometry& geometry,
                                                      const qv::vector::coverage::BinLayout& layout,
                                                      const qv::vector::coverage::CoverageRasterPlan& plan);

// A compiled scene, its bands one after another when it has more than one.
Result<CoverageRenderOutput> render_compiled_coverage(const gpu::Device& device, const gpu::Queue& queue,
                                                      const qv::vector::coverage::CoverageCompiledScene& scene);

// The readback budget on top of the resolve stage's running total: coverage,
// resolved colour, error words and tile counters; the sum checked is the
// render's allocation_bytes. Separate so that its boundary can be tested
// with sizes no test device could hold.
Result<std::uint64_t> readback_required_bytes(std::uint64_t coverage_bytes, std::uint64_t pixels,
                                              std::uint64_t tiles, std::uint64_t resolve_total);

// Maps the whole buffer, waits, and copies it out as 4-byte values.
Result<std::vector<std::uint32_t>> map_buffer(const gpu::Device& device, const gpu::Buffer& buffer,
                                              std::uint64_t size);

// Copies the bins' tile counters (byte_count bytes) into the readback buffer
// in one submission and maps them.
Result<std::vector<std::uint32_t>> read_bin_counts(const gpu::Device& device, const gpu::Queue& queue,
                                                   const CoverageBins& bins, const gpu::Buffer& readback,
                                                   std::uint64_t byte_count);

// The four error words, read the same way.
Result<std::array<std::uint32_t, 4>> read_error_words(const gpu::Device& device, const gpu::Queue& queue,
                                                      const CoverageBins& bins, const gpu::Buffer& readback);

// Premultiplied linear RGBA floats to straight 8-bit values, no transfer
// curve; a trailing partial group is dropped.
std::vector<std::uint8_t> linear_to_straight_rgba8(std::span<const float> values);

}  // namespace qv::render::vector_coverage
