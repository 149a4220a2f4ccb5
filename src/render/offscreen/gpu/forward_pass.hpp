// One forward pass into an offscreen HDR colour target (with depth), read
// back as 32-bit floats, run as the declared two-pass graph "offscreen.forward"
// then "offscreen.readback". What is drawn comes from the caller's recorder.
// With a cache declaration the draw goes through the render cache: a repeat
// with the same key material restores the colour target instead of drawing.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/commands.hpp"
#include "gpu/webgpu/handles.hpp"
#include "repro/render_cache/scheduler.hpp"
#include "repro/timing/one_shot.hpp"

namespace qv::render::offscreen::forward {

inline constexpr const char* kColorLabel = "offscreen-forward-color";
inline constexpr const char* kDepthLabel = "offscreen-forward-depth";
inline constexpr const char* kForwardPassLabel = "offscreen-forward-pass";
inline constexpr const char* kForwardEncoderLabel = "offscreen-forward-encoder";

struct ForwardTargets {
    qv::gpu::resources::TrackedTexture color;
    gpu::TextureView color_view;
    qv::gpu::resources::TrackedTexture depth;
    gpu::TextureView depth_view;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    WGPUTextureFormat color_format = WGPUTextureFormat_RGBA32Float;

    // Refuses a zero width or height ("offscreen forward pass requires
    // non-zero width/height").
    static Result<ForwardTargets> create(const gpu::Device& device, std::uint32_t width, std::uint32_t height,
                                         WGPUTextureFormat color_format);
};

// What a forward pass draws.
class ForwardRecorder {
public:
    virtual ~ForwardRecorder() = default;
    // How many draws `record` issues (part of the uncached key material).
    virtual std::uint64_t len() const = 0;
    virtual void record(gpu::RenderPass& pass) const = 0;
};

// The caller's promise of what identifies the draw: with it the forward pass
// is cached in the store at `root`.
struct ForwardCacheDeclaration {
    std::filesystem::path root;
    std::uint64_t max_bytes = 0;
    bool verify_reads = false;
    std::vector<std::uint8_t> pipeline_descriptor_bytes;
    std::vector<std::uint8_t> uniform_bytes;
    std::vector<std::uint8_t> external_input_bytes;
    std::vector<std::uint8_t> capability_fingerprint_bytes;
    std::vector<std::uint8_t> engine_fingerprint_bytes;
};

using ClearColor = std::array<double, 4>;

// Times the draw as one scope of the caller's timer, with the recorder's draw
// count.
struct ForwardTiming {
    repro::timing::OneShotTiming* timer = nullptr;
    std::string label;
};

struct ForwardRender {
    std::vector<float> pixels;  // width x height x 4, rows top to bottom
    repro::render_cache::CacheReport report;
};

// Records one render pass "offscreen-forward-pass": colour cleared to `clear`
// and stored, depth cleared to 1 and stored; the recorder draws inside.
void encode_forward_recorded(const gpu::CommandEncoder& encoder, const ForwardTargets& targets,
                             const ClearColor& clear, const ForwardRecorder& recorder);

// The key material of an undeclared forward pass, which is never cached:
// "quarvex.offscreen.forward/incomplete-v1", a 0 byte, the colour format's
// name and the draw count (u64 little-endian); and the clear colour then the
// depth clear 1.0 as five f64 little-endian.
std::vector<std::uint8_t> fallback_pipeline_descriptor(WGPUTextureFormat color_format, std::uint64_t draws);
std::vector<std::uint8_t> fallback_uniform_bytes(const ClearColor& clear);

// Only Rgba16Float and Rgba32Float targets. The cached blob is always four
// f32 per pixel; an Rgba16Float target gets it back as half floats. A stored
// blob of another length than the target takes is a miss: the entry is set
// aside with one warning, the pass drawn and its output stored anew.
Result<ForwardRender> render_forward_hdr_recorded(const gpu::Device& device, const gpu::Queue& queue,
                                                  const ForwardTargets& targets, const ClearColor& clear,
                                                  const ForwardRecorder& recorder,
                                                  const std::optional<ForwardTiming>& timing,
                                                  const std::optional<ForwardCacheDeclaration>& declaration);

}  // namespace qv::render::offscreen::forward
