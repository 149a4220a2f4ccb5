// The per-frame GPU light list: up to sixteen analytic lights, a metadata
// record with the frame's low-discrepancy seed and an environment record,
// bound at bindings 3, 4 and 5 for the shared WGSL include lights.wgsl.
// Three slots rotate one per frame, so a slot is rewritten only after the
// two frames recorded since have been submitted.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "gpu/resources/tracked.hpp"

namespace qv::render::lighting {

inline constexpr std::uint32_t kMaxLights = 16;
inline constexpr std::uint32_t kLightFrameSlots = 3;

// Codes of the record's first word; lights.wgsl declares the same values.
enum class LightType : std::uint32_t {
    Directional = 0,
    Point = 1,
    Spot = 2,
    Environment = 3,
    AreaRect = 4,
    AreaDisk = 5,
    AreaSphere = 6,
};

// One light as the shaders read it (WGSL LightGPU, storage layout): five
// 16-byte rows, uploaded byte for byte. Cones are stored as cosines and
// areas as half extents, never as angles.
struct Light {
    std::uint32_t type_ = 0;
    float intensity = 0.0f;
    float range = 0.0f;
    std::uint32_t env_texture_index = 0;
    std::array<float, 3> color{};
    float pad1 = 0.0f;
    std::array<float, 3> pos_ws{};
    float pad2 = 0.0f;
    std::array<float, 3> dir_ws{};  // direction of travel, or a surface normal
    float pad3 = 0.0f;
    std::array<float, 2> cone_cos{};   // inner, outer
    std::array<float, 2> area_half{};  // half width, half height; radius in x
};
static_assert(sizeof(Light) == 80, "the light record must match the WGSL storage layout");

struct LightMetadata {
    std::uint32_t count = 0;
    std::uint32_t frame_index = 0;  // low 32 bits of the frame counter
    std::uint32_t seed_bits_x = 0;
    std::uint32_t seed_bits_y = 0;
};
static_assert(sizeof(LightMetadata) == 16);

inline constexpr std::uint64_t kLightStorageBytes = sizeof(Light) * kMaxLights;

// "Directional", ..., "AreaSphere"; "Unknown" for any other code.
std::string_view light_type_name(std::uint32_t code) noexcept;

// The R2 sequence point of frame n: (frac(0.5 + n / p), frac(0.5 + n / p^2))
// for the plastic number p, computed in double precision, stored as floats.
std::array<float, 2> r2_sample(std::uint64_t n) noexcept;

// The key a Python light dictionary is read under when the given key is
// absent ("position" -> "pos", "direction" -> "dir", "cone_angle" -> "angle",
// "texture_index" -> "env_texture_index"); nothing for other keys.
std::optional<std::string_view> light_key_alias(std::string_view key) noexcept;

class LightBuffer {
public:
    // Creates the three slots' buffers, the environment record, the layout
    // and the zero-light default bind group; the first refused buffer is the
    // error (buffers made before it are released).
    static Result<LightBuffer> create(const gpu::Device& device);

    LightBuffer(LightBuffer&&) noexcept = default;
    LightBuffer& operator=(LightBuffer&&) noexcept = default;

    // Moves to the next slot and the next frame's seed; call once per new
    // frame, before update.
    void next_frame();

    // Uploads the lights into the current slot and makes its bind group
    // current. More than kMaxLights is refused (InvalidArgument) with "Too
    // many lights: {n} (max 16)" before anything is written.
    Result<void> update(const gpu::Device& device, const gpu::Queue& queue, std::span<const Light> lights);

    const gpu::Buffer& current_light_buffer() const noexcept { return light_buffers_[slot_].buffer(); }
    const gpu::Buffer& current_count_buffer() const noexcept { return count_buffers_[slot_].buffer(); }
    const gpu::Buffer& environment_buffer() const noexcept { return environment_stub_->buffer(); }
    const gpu::BindGroupLayout& bind_group_layout() const noexcept { return layout_; }
    // The group of the slot last written, or the zero-light default group.
    const gpu::BindGroup& bind_group() const noexcept { return bind_group_; }

    std::uint32_t slot() const noexcept { return slot_; }
    std::uint64_t frame_counter() const noexcept { return frame_counter_; }
    std::array<float, 2> sequence_seed() const noexcept { return sequence_seed_; }
    std::uint32_t light_count() const noexcept { return light_count_; }
    std::span<const Light> lights() const noexcept { return lights_; }

    std::string debug_info() const;

private:
    LightBuffer() = default;

    std::vector<Light> lights_;
    std::vector<gpu::resources::TrackedBuffer> light_buffers_;
    std::vector<gpu::resources::TrackedBuffer> count_buffers_;
    std::optional<gpu::resources::TrackedBuffer> environment_stub_;  // set by create
    gpu::BindGroupLayout layout_;
    std::uint32_t slot_ = 0;
    std::uint64_t frame_counter_ = 0;
    std::array<float, 2> sequence_seed_{0.5f, 0.5f};
    gpu::BindGroup bind_group_;
    std::uint32_t light_count_ = 0;
};

}  // namespace qv::render::lighting
