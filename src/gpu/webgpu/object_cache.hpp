// Reuse of the immutable objects a device compiles: shader modules, bind
// group layouts, pipeline layouts, render and compute pipelines. Compiling a
// large pipeline costs seconds on a software rasteriser, and every renderer
// builds the same ones, so the GPU layer keeps what it created, per device,
// under the object's full description, and hands the same object back for
// the same description.
//
// A description names the objects it is built from (a pipeline's modules
// and layout, a pipeline layout's groups) by identity. Layouts and modules
// are themselves looked up by description first, so two renderers that
// describe the same layout get the same object, and therefore the same
// pipelines, and bind groups made from either's layout (or read back with
// bind_group_layout_of) fit both. An entry holds a reference to every
// object its description names, so an identity in a key is never reused by
// another object while the entry lives.
//
// Only successes are kept: a description the device refused goes to the
// device again next time (and fails, and is reported, again). Each device
// has its own cache, opened when the device is requested and dropped before
// it is released; a device that did not come from request_device gets
// nothing cached. Each kind of object has a bounded number of entries; past
// it, the least recently used entry goes (its object lives on in whoever
// holds it).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::gpu {

enum class CachedKind : std::uint8_t { ShaderModule, BindGroupLayout, PipelineLayout, RenderPipeline, ComputePipeline };
inline constexpr std::size_t kCachedKindCount = 5;

std::string_view display_name(CachedKind kind) noexcept;

struct CachedKindCounts {
    std::uint64_t created = 0;  // descriptions handed to the device (compilations, for modules and pipelines)
    std::uint64_t reused = 0;   // requests answered with a kept object
    std::uint64_t evicted = 0;  // entries dropped to stay within the bound
    std::size_t entries = 0;
    std::size_t capacity = 0;
};

struct ObjectCacheStats {
    std::array<CachedKindCounts, kCachedKindCount> kinds{};
    const CachedKindCounts& operator[](CachedKind kind) const noexcept {
        return kinds[static_cast<std::size_t>(kind)];
    }
};

// The device's counts so far; all zero for a device without a cache (one
// whose DeviceContext is closed, or that never had one).
ObjectCacheStats object_cache_stats(const Device& device);

// The cache's lifetime, tied to DeviceContext by request_device: opening
// twice keeps the first cache, closing drops every kept object.
void open_object_cache(const Device& device);
void close_object_cache(const Device& device);

using CachedObject = std::variant<ShaderModule, BindGroupLayout, PipelineLayout, RenderPipeline, ComputePipeline>;

// A description written out as bytes: every field in a fixed order, texts
// with their length, objects by identity (and kept alive with the entry).
class CacheKey {
public:
    CacheKey& text(std::string_view value);
    CacheKey& number(std::uint64_t value);
    CacheKey& flag(bool value) { return number(value ? 1 : 0); }
    // By bit pattern: -0 and 0 are different descriptions, as to the device.
    CacheKey& real(float value);
    template <class Traits>
    CacheKey& object(const Handle<Traits>& handle) {
        number(reinterpret_cast<std::uintptr_t>(handle.get()));
        if (handle) kept_.emplace_back(handle);
        return *this;
    }
    // For a description with parts the key cannot express (an unknown
    // chained structure): it is then created without the cache.
    void refuse() noexcept { keyable_ = false; }

    bool keyable() const noexcept { return keyable_; }
    const std::string& bytes() const noexcept { return bytes_; }
    std::vector<CachedObject> take_kept() noexcept { return std::move(kept_); }

private:
    std::string bytes_;
    std::vector<CachedObject> kept_;
    bool keyable_ = true;
};

namespace detail {
Result<CachedObject> find_or_create(const Device& device, CachedKind kind, CacheKey key,
                                    const std::function<Result<CachedObject>()>& create);
bool is_kept(const Device& device, CachedKind kind, const CacheKey& key);
template <class H>
constexpr CachedKind kind_of() {
    if constexpr (std::is_same_v<H, ShaderModule>) return CachedKind::ShaderModule;
    else if constexpr (std::is_same_v<H, BindGroupLayout>) return CachedKind::BindGroupLayout;
    else if constexpr (std::is_same_v<H, PipelineLayout>) return CachedKind::PipelineLayout;
    else if constexpr (std::is_same_v<H, RenderPipeline>) return CachedKind::RenderPipeline;
    else return CachedKind::ComputePipeline;
}
}  // namespace detail

// Whether the device keeps a finished object for the key; asking counts as
// neither a creation nor a reuse.
template <class H>
bool is_kept(const Device& device, const CacheKey& key) {
    return detail::is_kept(device, detail::kind_of<H>(), key);
}

// The object kept for the key on this device, or the one `create` makes
// (kept when it succeeds). `create` runs without any lock held; a second
// caller asking for a description that is being created waits for it
// instead of compiling it too.
template <class H, class Create>
Result<H> find_or_create(const Device& device, CacheKey key, Create&& create) {
    auto found = detail::find_or_create(device, detail::kind_of<H>(), std::move(key), [&]() -> Result<CachedObject> {
        auto made = create();
        QV_TRY(made);
        return CachedObject(std::move(*made));
    });
    QV_TRY(found);
    return std::get<H>(std::move(*found));
}

}  // namespace qv::gpu
