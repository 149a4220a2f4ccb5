#include "terrain/renderer/state/heightfield_target.hpp"
#include "terrain/renderer/base/try_assign.hpp"

#include <memory>

#include "gpu/webgpu/textures.hpp"
#include "gpu/resources/tracked.hpp"
#include "foundation/util/engine_lock.hpp"
#include "foundation/util/log.hpp"

namespace qv::terrain::renderer {

std::array<std::uint32_t, 2> HeightfieldPassTarget::size() const {
    std::lock_guard lock(size_mutex_);
    return size_;
}

std::optional<gpu::TextureView> HeightfieldPassTarget::sample_view() const {
    std::lock_guard lock(sample_view_mutex_);
    return sample_view_;
}

std::optional<gpu::TextureView> HeightfieldPassTarget::storage_view() const {
    std::lock_guard lock(storage_view_mutex_);
    return storage_view_;
}

SharedTexture HeightfieldPassTarget::texture() const {
    std::lock_guard lock(texture_mutex_);
    return texture_;
}

Result<bool> HeightfieldPassTarget::ensure_size(const gpu::Device& device, std::array<std::uint32_t, 2> size,
                                                std::string_view log_target, const std::string& log_text) {
    foundation::util::EngineLock size_lock(size_mutex_);
    if (size_ == size) return false;
    foundation::util::log::record(foundation::util::log::Level::Info, log_target, [&] { return log_text; });
    const std::string prefix = "terrain." + name_;
    QV_TRY_ASSIGN(texture, gpu::resources::tracked_create_texture(
                               device, gpu::texture_2d(prefix + ".texture", size[0], size[1], WGPUTextureFormat_R32Float,
                                                       WGPUTextureUsage_TextureBinding |
                                                           WGPUTextureUsage_StorageBinding)));
    QV_TRY_ASSIGN(storage, texture.create_view(gpu::TextureViewSpec{.label = prefix + ".storage_view"}));
    QV_TRY_ASSIGN(sample, texture.create_view(gpu::TextureViewSpec{.label = prefix + ".sample_view"}));
    {
        std::lock_guard texture_lock(texture_mutex_);
        std::lock_guard storage_lock(storage_view_mutex_);
        std::lock_guard sample_lock(sample_view_mutex_);
        texture_ = std::make_shared<const gpu::resources::TrackedTexture>(std::move(texture));
        storage_view_ = std::move(storage);
        sample_view_ = std::move(sample);
        size_ = size;
    }
    return true;
}

}  // namespace qv::terrain::renderer
