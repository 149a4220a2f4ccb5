// Declarations of a render graph: resources and passes, by description only.
// Nothing here creates GPU objects; execution binds the real ones.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qv::gpu::render_graph {

// A type of its own, so that a pass can't be given where a resource is expected. The defaulted
// comparison orders handles by id, which lets them serve as map keys.
struct PassHandle {
    std::uint64_t id = 0;
    auto operator<=>(const PassHandle&) const = default;
};

struct ResourceHandle {
    std::uint64_t id = 0;
    auto operator<=>(const ResourceHandle&) const = default;
    // "ResourceHandle(3)"
    std::string debug_text() const;
};

// WebGPU usage flags the graph reasons about.
inline constexpr std::uint32_t kCopySrc = 0x01;
inline constexpr std::uint32_t kCopyDst = 0x02;
inline constexpr std::uint32_t kTextureBinding = 0x04;
// Each flag is a single bit, so usages combine with |: kCopySrc | kTextureBinding |
// kRenderAttachment is 0x15.
inline constexpr std::uint32_t kRenderAttachment = 0x10;
inline constexpr std::uint32_t kUniform = 0x40;
inline constexpr std::uint32_t kStorage = 0x80;

enum class ResourceClass : std::uint8_t {
    ColorTarget = 0,
    DepthTarget = 1,
    StorageBuffer = 2,
    UniformBuffer = 3,
    SampledTexture = 4,
};

bool is_buffer_class(ResourceClass c) noexcept;

struct Extent3d {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t depth_or_array_layers = 0;
};

// The optional members tell "not stated" from zero: a buffer description fills `size`, a texture
// description the extent, usage and format.
struct ResourceDesc {
    std::string label;
    std::optional<std::uint64_t> size;    // buffers
    std::optional<Extent3d> extent;       // textures
    std::optional<std::uint32_t> usage;   // texture usage flags
    std::optional<std::uint32_t> format;  // WebGPU texture format value
    bool aliasable = false;
    bool transient = false;
    ResourceClass resource_class = ResourceClass::SampledTexture;
};

// The optional handles can be empty, which a bare handle, with its default id of 0, could not
// express.
struct ResourceInfo {
    ResourceDesc desc;
    std::optional<PassHandle> first_use;
    std::optional<PassHandle> last_use;
    std::optional<ResourceHandle> alias_of;
    bool transient = false;
};

// A set `cache_disabled_reason` holds the text saying why the pass is not cached; leaving it empty
// raises no objection to caching.
struct PassDesc {
    std::string label;
    std::vector<ResourceHandle> reads;
    std::vector<ResourceHandle> writes;
    std::vector<std::uint8_t> pipeline_descriptor;
    std::vector<std::uint8_t> parameter_bytes;
    std::optional<std::string> cache_disabled_reason;
};

// The two lists hold the same edges seen from either end: when a readback must follow a draw, the
// draw is in the readback's `dependencies` and the readback in the draw's `dependents`.
struct PassInfo {
    PassDesc desc;
    std::vector<PassHandle> dependencies;  // passes this one must follow
    std::vector<PassHandle> dependents;    // passes that must follow this one
    PassHandle handle;
};

enum class StateKind : std::uint8_t { Texture, Buffer };

// `pass` is the pass that the transition comes before, and the plan selects on it. `from` and `to`
// are usages of the resource, with `kind` telling texture from buffer.
struct ResourceBarrier {
    ResourceHandle resource;
    PassHandle pass;
    StateKind kind = StateKind::Texture;
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    bool operator==(const ResourceBarrier&) const = default;
};

struct FrameGraphMetrics {
    std::uint64_t pass_count = 0;
    std::uint64_t resource_count = 0;
    std::uint64_t transient_resource_count = 0;
    std::uint64_t aliased_resource_count = 0;
    std::uint64_t barrier_count = 0;
    std::uint64_t aliased_bytes_saved = 0;
    bool operator==(const FrameGraphMetrics&) const = default;
};

}  // namespace qv::gpu::render_graph
