// The output texture of a height-field pass (height AO, sun visibility),
// kept by the scene between frames and resized when the frame asks for
// another size.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"
#include "terrain/renderer/base/scene_types.hpp"

namespace qv::terrain::renderer {

// The output texture of one pass with its two views. Each member has its own
// lock, because the terrain pass bind groups read the sample view from other
// graph passes; the locks are taken in the order size, texture, storage view,
// sample view.
class HeightfieldPassTarget {
public:
    // `name` is "height_ao" or "sun_vis": it names the texture
    // ("terrain.<name>.texture") and its views.
    explicit HeightfieldPassTarget(std::string name) : name_(std::move(name)) {}

    const std::string& name() const noexcept { return name_; }
    // The current size, (0, 0) before the first enabled frame.
    std::array<std::uint32_t, 2> size() const;
    // The view the terrain pass samples; none before the first enabled frame.
    std::optional<gpu::TextureView> sample_view() const;
    std::optional<gpu::TextureView> storage_view() const;
    SharedTexture texture() const;

    // Recreates the texture and views when `size` differs from the current
    // one, logging `log_text` first under `log_target`; a creation error
    // leaves everything as it was. Returns whether it recreated.
    Result<bool> ensure_size(const gpu::Device& device, std::array<std::uint32_t, 2> size,
                             std::string_view log_target, const std::string& log_text);

private:
    std::string name_;
    mutable std::mutex size_mutex_;
    std::array<std::uint32_t, 2> size_{0, 0};
    mutable std::mutex texture_mutex_;
    SharedTexture texture_;
    mutable std::mutex storage_view_mutex_;
    std::optional<gpu::TextureView> storage_view_;
    mutable std::mutex sample_view_mutex_;
    std::optional<gpu::TextureView> sample_view_;
};

}  // namespace qv::terrain::renderer
