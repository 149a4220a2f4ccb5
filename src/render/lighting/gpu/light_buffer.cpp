/*
 * Rotates a small set of light and count buffers and builds one bind group per upload.
 * LightBuffer::create allocates the buffers and a default group on slot 0; after that, next_frame
 * picks the slot and seed of a frame, and update fills that slot and makes its group current.
 * Slot, frame counter and seed change only in next_frame, while the CPU copy of the lights and
 * their count change only in update. debug_info prints both sets of state, so its frame line can
 * be newer than its lights.
 */
#include "render/lighting/gpu/light_buffer.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "gpu/webgpu/bind_groups.hpp"
#include "gpu/webgpu/buffers.hpp"

namespace qv::render::lighting {
namespace {

constexpr double kR2X = 0.7548776662466927;  // 1 / p, p the plastic number
constexpr double kR2Y = 0.5698402909980532;  // 1 / p^2

// The 64 characters are enough for a float at two decimals: the largest magnitude, about 3.4e38,
// needs 39 digits, a sign, a point and two decimals, 43 in all. snprintf would cut a longer text
// rather than overrun.
std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string two(float v) { return fixed(v, 2); }

std::string vec3_text(const std::array<float, 3>& v) {
    return "[" + two(v[0]) + ", " + two(v[1]) + ", " + two(v[2]) + "]";
}

// Visibility covers fragment and compute stages only, so a vertex shader cannot read the lights
// through this layout.
WGPUBindGroupLayoutEntry buffer_entry(std::uint32_t binding, WGPUBufferBindingType type) {
    return gpu::buffer_layout_entry(binding, WGPUShaderStage_Fragment | WGPUShaderStage_Compute, type);
}

// Shared by create and update so that the default group and the per-slot groups fill the same
// bindings. Numbers and buffer kinds must agree with the layout made in create, since WebGPU
// refuses a group that does not match its layout.
Result<gpu::BindGroup> make_group(const gpu::Device& device, const gpu::BindGroupLayout& layout,
                                  const std::string& label,
                          const gpu::Buffer& lights, const gpu::Buffer& meta, const gpu::Buffer& environment) {
    return gpu::create_bind_group(device, label, layout,
                                  {gpu::buffer_entry(3, lights), gpu::buffer_entry(4, meta),
                                   gpu::buffer_entry(5, environment)});
}

// The metadata record holds the seed as integer words, so the bits are copied unchanged instead of
// converting the value: 0.5 becomes 0x3F000000, where a cast would give 0.
std::uint32_t float_bits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace

// The numbers repeat the LightType codes by hand; a new kind needs a case here and in debug_info,
// or it prints as unknown.
std::string_view light_type_name(std::uint32_t code) noexcept {
    switch (code) {
        case 0: return "Directional";
        case 1: return "Point";
        case 2: return "Spot";
        case 3: return "Environment";
        case 4: return "AreaRect";
        case 5: return "AreaDisk";
        case 6: return "AreaSphere";
        default: return "Unknown";
    }
}

// Frame 0 gives (0.5, 0.5), the same as the member's initial seed. Frame 1 gives 0.5 + 0.75488 =
// 1.25488, so x is 0.25488, and 0.5 + 0.56984 = 1.06984, so y is 0.06984. Taking the fraction
// before narrowing to float keeps its digits when the frame number is large.
std::array<float, 2> r2_sample(std::uint64_t n) noexcept {
    const double count = static_cast<double>(n);
    const double x = 0.5 + kR2X * count;
    const double y = 0.5 + kR2Y * count;
    return {static_cast<float>(x - std::floor(x)), static_cast<float>(y - std::floor(y))};
}

// Works in one direction only: the short names themselves have no alias, so "pos" yields nothing.
std::optional<std::string_view> light_key_alias(std::string_view key) noexcept {
    if (key == "position") return "pos";
    if (key == "direction") return "dir";
    if (key == "cone_angle") return "angle";
    if (key == "texture_index") return "env_texture_index";
    return std::nullopt;
}

Result<LightBuffer> LightBuffer::create(const gpu::Device& device) {
    LightBuffer out;
    for (std::uint32_t slot = 0; slot < kLightFrameSlots; ++slot) {
        auto buffer = gpu::resources::tracked_create_buffer(
            device, gpu::storage_buffer("Light Storage Buffer " + std::to_string(slot), kLightStorageBytes));
        QV_TRY(buffer);
        out.light_buffers_.push_back(std::move(*buffer));
    }
    for (std::uint32_t slot = 0; slot < kLightFrameSlots; ++slot) {
        auto buffer = gpu::resources::tracked_create_buffer(
            device, gpu::uniform_buffer("Light Count Buffer " + std::to_string(slot), sizeof(LightMetadata)));
        QV_TRY(buffer);
        out.count_buffers_.push_back(std::move(*buffer));
    }
    // One environment record serves all slots, unlike the light and count buffers; its 16 bytes
    // are the four floats update writes.
    auto stub = gpu::resources::tracked_create_buffer(device, gpu::uniform_buffer("Light Environment Stub Buffer", 16));
    QV_TRY(stub);
    out.environment_stub_.emplace(std::move(*stub));

    auto layout = gpu::create_bind_group_layout(device, "Light Buffer Bind Group Layout",
                                                {buffer_entry(3, WGPUBufferBindingType_ReadOnlyStorage),
                                                 buffer_entry(4, WGPUBufferBindingType_Uniform),
                                                 buffer_entry(5, WGPUBufferBindingType_Uniform)});
    QV_TRY(layout);
    out.layout_ = std::move(*layout);
    // Nothing has been uploaded yet, but WebGPU buffers start zeroed, so this group reads a light
    // count of 0 and can be bound before the first update.
    auto group = make_group(device, out.layout_, "Light Bind Group Default (Zero Lights)",
                            out.light_buffers_[0].buffer(), out.count_buffers_[0].buffer(),
                            out.environment_stub_->buffer());
    QV_TRY(group);
    out.bind_group_ = std::move(*group);
    return out;
}

// Slots run 0, 1, 2, 0 while the counter keeps growing. The bind group is left alone, so until
// update runs bind_group() still refers to the slot written earlier, although
// current_light_buffer() already names the new one.
void LightBuffer::next_frame() {
    slot_ = (slot_ + 1) % kLightFrameSlots;
    ++frame_counter_;
    sequence_seed_ = r2_sample(frame_counter_);
}

Result<void> LightBuffer::update(const gpu::Device& device, const gpu::Queue& queue, std::span<const Light> lights) {
    if (lights.size() > kMaxLights) {
        return unexpected(Error::invalid_argument("Too many lights: " + std::to_string(lights.size()) + " (max " +
                                                  std::to_string(kMaxLights) + ")"));
    }
    const std::uint32_t s = slot_;
    // The group is built before any write, and into a local, because it is the last step that can
    // return an error: on failure the buffers, the CPU copy and the current group stay as they
    // were.
    auto group = make_group(device, layout_, "Light Bind Group Frame " + std::to_string(s), light_buffers_[s].buffer(),
                            count_buffers_[s].buffer(), environment_stub_->buffer());
    QV_TRY(group);
    // Covers just the given records, for example 2 lights are 160 of the 1280 bytes. Older records
    // can remain behind them, so readers must stop at the count in the metadata.
    gpu::write_buffer(queue, light_buffers_[s].buffer(), 0, gpu::bytes_of(lights));
    const LightMetadata meta{static_cast<std::uint32_t>(lights.size()), static_cast<std::uint32_t>(frame_counter_),
                             float_bits(sequence_seed_[0]), float_bits(sequence_seed_[1])};
    gpu::write_value(queue, count_buffers_[s].buffer(), meta);
    const float environment[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    gpu::write_value(queue, environment_stub_->buffer(), environment);

    light_count_ = static_cast<std::uint32_t>(lights.size());
    lights_.assign(lights.begin(), lights.end());
    bind_group_ = std::move(*group);
    return {};
}

std::string LightBuffer::debug_info() const {
    std::string out = "LightBuffer Debug Info:\n";
    out += "  Count: " + std::to_string(light_count_) + " lights\n";
    out += "  Frame: " + std::to_string(frame_counter_) + " (seed: [" + fixed(sequence_seed_[0], 3) + ", " +
           fixed(sequence_seed_[1], 3) + "])\n";
    out += "\n";
    for (std::size_t i = 0; i < lights_.size(); ++i) {
        const Light& light = lights_[i];
        out += "  Light " + std::to_string(i) + ": " + std::string(light_type_name(light.type_)) + "\n";
        out += "    Intensity: " + two(light.intensity) + ", Color: " + vec3_text(light.color) + "\n";
        // The kind decides which fields mean something: dir_ws is a direction for directional and
        // spot lights but a normal for rectangles and disks, and area_half[0] is a half width or a
        // radius. Cones print as stored cosines, so a 60 degree angle shows as 0.50.
        switch (light.type_) {
            case 0: out += "    Direction: " + vec3_text(light.dir_ws) + "\n"; break;
            case 1: out += "    Position: " + vec3_text(light.pos_ws) + ", Range: " + two(light.range) + "\n"; break;
            case 2:
                out += "    Position: " + vec3_text(light.pos_ws) + ", Direction: " + vec3_text(light.dir_ws) + "\n";
                out += "    Cone: inner_cos=" + two(light.cone_cos[0]) + ", outer_cos=" + two(light.cone_cos[1]) +
                       ", Range: " + two(light.range) + "\n";
                break;
            case 3: out += "    Texture Index: " + std::to_string(light.env_texture_index) + "\n"; break;
            case 4:
                out += "    Position: " + vec3_text(light.pos_ws) + ", Normal: " + vec3_text(light.dir_ws) + "\n";
                out += "    Half-extents: width=" + two(light.area_half[0]) + ", height=" + two(light.area_half[1]) +
                       "\n";
                break;
            case 5:
                out += "    Position: " + vec3_text(light.pos_ws) + ", Normal: " + vec3_text(light.dir_ws) + "\n";
                out += "    Radius: " + two(light.area_half[0]) + "\n";
                break;
            case 6:
                out += "    Position: " + vec3_text(light.pos_ws) + "\n";
                out += "    Radius: " + two(light.area_half[0]) + "\n";
                break;
            default: out += "    (Unknown light type: " + std::to_string(light.type_) + ")\n"; break;
        }
        out += "\n";
    }
    return out;
}

}  // namespace qv::render::lighting
