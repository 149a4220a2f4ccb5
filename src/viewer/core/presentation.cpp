#include "viewer/core/presentation.hpp"

#include "gpu/readback/texture_formats.hpp"
#include "gpu/readback/texture_readback.hpp"
#include "gpu/webgpu/textures.hpp"

namespace qv::viewer {

std::string_view surface_error_name(SurfaceError error) noexcept {
    switch (error) {
        case SurfaceError::Timeout: return "timeout";
        case SurfaceError::Outdated: return "outdated";
        case SurfaceError::Lost: return "lost";
        case SurfaceError::OutOfMemory: return "out_of_memory";
    }
    return "timeout";
}

std::optional<SurfaceError> surface_error_from_name(std::string_view name) noexcept {
    for (SurfaceError e : {SurfaceError::Timeout, SurfaceError::Outdated, SurfaceError::Lost, SurfaceError::OutOfMemory})
        if (surface_error_name(e) == name) return e;
    return std::nullopt;
}

WindowPresentation::WindowPresentation(gpu::NativeWindowHandles handles, std::function<PixelSize()> inner_size,
                                       std::function<void(const std::string&)> set_title)
    : handles_(handles), inner_size_(std::move(inner_size)), set_title_(std::move(set_title)) {}

Result<void> WindowPresentation::attach(const gpu::Instance& instance) {
    auto surface = gpu::create_surface(instance, handles_);
    if (!surface) return unexpected(std::move(surface).error());
    surface_ = std::move(*surface);
    return {};
}

Result<gpu::SurfaceCapabilities> WindowPresentation::capabilities(const gpu::Adapter& adapter) const {
    return gpu::surface_capabilities(surface_, adapter);
}

Result<void> WindowPresentation::configure(const gpu::Device& device, const gpu::SurfaceConfiguration& config) {
    return gpu::configure_surface(surface_, device, config);
}

std::variant<AcquiredFrame, SurfaceError> WindowPresentation::acquire() {
    gpu::SurfaceFrame frame = gpu::acquire_surface_texture(surface_);
    switch (frame.status) {
        case gpu::SurfaceStatus::Success:
        case gpu::SurfaceStatus::Suboptimal: {
            AcquiredFrame out;
            out.view = gpu::whole_view(frame.texture);
            out.texture = std::move(frame.texture);
            acquired_ = true;
            return out;
        }
        case gpu::SurfaceStatus::Timeout: return SurfaceError::Timeout;
        case gpu::SurfaceStatus::Outdated: return SurfaceError::Outdated;
        case gpu::SurfaceStatus::Lost: return SurfaceError::Lost;
        case gpu::SurfaceStatus::OutOfMemory: return SurfaceError::OutOfMemory;
        case gpu::SurfaceStatus::Other: return SurfaceError::Lost;
    }
    return SurfaceError::Lost;
}

void WindowPresentation::present() {
    if (!acquired_) return;
    acquired_ = false;
    gpu::present_surface(surface_);
}

OffscreenPresentation::OffscreenPresentation(PixelSize size, std::vector<WGPUTextureFormat> formats,
                                             std::vector<WGPUCompositeAlphaMode> alpha_modes)
    : size_(size), formats_(std::move(formats)), alpha_modes_(std::move(alpha_modes)) {}

Result<gpu::SurfaceCapabilities> OffscreenPresentation::capabilities(const gpu::Adapter&) const {
    gpu::SurfaceCapabilities caps;
    caps.formats = formats_;
    caps.alpha_modes = alpha_modes_;
    caps.present_modes = {WGPUPresentMode_Fifo};
    caps.usages = WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc;
    return caps;
}

Result<void> OffscreenPresentation::configure(const gpu::Device& device, const gpu::SurfaceConfiguration& config) {
    if (target_ && target_->size().width == config.width && target_->size().height == config.height &&
        target_->format() == config.format)
        return {};
    auto texture = gpu::resources::tracked_create_texture(
        device, gpu::texture_2d("viewer.offscreen.surface", config.width, config.height, config.format,
                                config.usage | WGPUTextureUsage_CopySrc));
    if (!texture) return unexpected(std::move(texture).error());
    target_.emplace(std::move(*texture));
    return {};
}

std::variant<AcquiredFrame, SurfaceError> OffscreenPresentation::acquire() {
    if (!target_) return SurfaceError::Lost;
    AcquiredFrame out;
    out.texture = target_->texture();
    out.view = target_->create_view();
    return out;
}

Result<std::vector<std::uint8_t>> OffscreenPresentation::read_presented_rgba(const gpu::Device& device,
                                                                           const gpu::Queue& queue) const {
    if (!target_) return unexpected(Error::invalid_argument("nothing was presented"));
    const WGPUTextureFormat format = target_->format();
    if (!gpu::readback::is_rgba8_family(format))
        return unexpected(Error::unsupported("presented pixels are read for RGBA8/BGRA8 targets only (got " +
                                             gpu::readback::texture_format_name(format) + ")"));
    auto bytes =
        gpu::readback::read_texture_tight(device, queue, *target_, target_->size().width, target_->size().height, format);
    if (!bytes) return bytes;
    if (gpu::readback::is_bgra8(format))
        for (std::size_t i = 0; i + 3 < bytes->size(); i += 4) std::swap((*bytes)[i], (*bytes)[i + 2]);
    return bytes;
}

}  // namespace qv::viewer
