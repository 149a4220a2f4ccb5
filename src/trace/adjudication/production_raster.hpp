// The raster twin of the adjudication: the reference scene drawn through the
// production instanced PBR path (one instanced mesh renderer per object with
// cascaded sun shadows and a constant environment), 4 x 4 supersampled into
// an HDR target by the offscreen forward pass and filtered down with a tent.
// The ground light that the production path cannot trace comes from the
// plane bake, bound as the ground's occlusion and emissive maps and as the
// spheres' ground radiance. With cache options the forward pass goes through
// the render cache, keyed by everything that determines the image, the
// source texts of the rendering components included.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "repro/render_cache/scheduler.hpp"
#include "trace/adjudication/reference_scene.hpp"

namespace qv::repro::timing {
class OneShotTiming;
}

namespace qv::trace::adjudication::production_raster {

// Supersamples per axis: the forward target is (4 width) x (4 height).
inline constexpr std::uint32_t kSupersampling = 4;
inline constexpr std::uint32_t kSphereSectors = 192;
inline constexpr std::uint32_t kSphereStacks = 96;
inline constexpr float kNearPlane = 0.05f;

inline constexpr std::string_view kRasterPassLabel = "adjudication.raster";
inline constexpr std::string_view kShadowEncoderLabel = "adjudication-production-shadows";
inline constexpr std::string_view kShadowPassLabel = "adjudication-production-shadow-cascade";
inline constexpr std::string_view kPipelineDescriptorPrefix =
    "quarvex.production-instanced-pbr/v1;rgba32float;depth32float;ccw;back;less_equal;sample_count=1";
// Source and shader texts hashed into the pipeline descriptor.
inline constexpr std::size_t kDescriptorSegments = 17;

struct RasterCacheOptions {
    std::filesystem::path root;
    std::uint64_t max_bytes = 0;
    bool verify_reads = false;
    std::vector<std::uint8_t> capability_fingerprint_bytes;
    std::vector<std::uint8_t> engine_fingerprint_bytes;
};

// What identifies the forward draw; assembled on every render.
struct RasterKeyMaterial {
    std::vector<std::uint8_t> pipeline_descriptor_bytes;
    std::vector<std::uint8_t> uniform_bytes;
    std::vector<std::uint8_t> external_input_bytes;
};

struct RasterRender {
    std::vector<float> pixels;        // width x height x 4, rows top first, alpha 1
    repro::render_cache::CacheReport report;  // the forward pass's; empty when uncached
    std::vector<float> supersampled;  // the forward target's (4 width) x (4 height) x 4 floats
    RasterKeyMaterial key_material;
};

// A key segment: the byte count as u64 little-endian, then the bytes.
void append_segment(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes);

// The prefix text, then the 17 source and shader texts as segments.
std::vector<std::uint8_t> pipeline_descriptor_bytes();

// Each output pixel from its own 4 x 4 block of supersamples with the tent
// weights (0.25, 0.75, 0.75, 0.25) per axis, divided by their sum 4; alpha
// 1. `supersampled` holds (4 width) x (4 height) x 4 floats.
std::vector<float> tent_downsample(std::span<const float> supersampled, std::uint32_t width, std::uint32_t height);

// The scene at width x height. Refusals, before any GPU work: "adjudication
// size exceeds the device texture contract" (a quadrupled side of 0, past 32
// bits or past the device's 2-D texture limit), "adjudication scene values
// must be finite"; in its turn among the meshes, "adjudication spheres
// require positive radii". The timer, when given, times the forward pass as
// "adjudication.raster".
Result<RasterRender> render(const gpu::Device& device, const gpu::Queue& queue,
                            const trace::adjudication::reference_scene::ReferenceSceneDesc& desc, std::uint32_t width,
                            std::uint32_t height, repro::timing::OneShotTiming* timing,
                            const std::optional<RasterCacheOptions>& cache);

}  // namespace qv::trace::adjudication::production_raster
