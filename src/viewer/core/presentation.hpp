// Where the viewer's frames go. A window presentation wraps the window
// surface the GPU layer makes from the window's native handles; the window's
// toolkit stays behind two callbacks (its inner size and its title). An
// offscreen presentation stands in for a window with a colour texture of
// the same role, so the whole viewer runs without a display.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/resources/tracked.hpp"
#include "gpu/webgpu/adapter.hpp"
#include "gpu/webgpu/surface.hpp"

namespace qv::viewer {

struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PixelSize&) const = default;
};

// Why the frame's texture could not be had: wait and retry (Timeout),
// reconfigure (Outdated, Lost) or stop (OutOfMemory).
enum class SurfaceError : std::uint8_t { Timeout, Outdated, Lost, OutOfMemory };
std::string_view surface_error_name(SurfaceError error) noexcept;
std::optional<SurfaceError> surface_error_from_name(std::string_view name) noexcept;

struct AcquiredFrame {
    gpu::Texture texture;
    gpu::TextureView view;
};

class Presentation {
public:
    virtual ~Presentation() = default;
    // The window's inner size now, in physical pixels.
    virtual PixelSize inner_size() const = 0;
    // Makes the surface on the viewer's instance (a window) or nothing.
    virtual Result<void> attach(const gpu::Instance& instance) = 0;
    // The surface adapters must be able to present to; none offscreen.
    virtual const gpu::Surface* surface() const = 0;
    virtual Result<gpu::SurfaceCapabilities> capabilities(const gpu::Adapter& adapter) const = 0;
    virtual Result<void> configure(const gpu::Device& device, const gpu::SurfaceConfiguration& config) = 0;
    virtual std::variant<AcquiredFrame, SurfaceError> acquire() = 0;
    virtual void present() = 0;
    virtual void set_title(const std::string& title) = 0;
};

// A real window, seen through its native handles and two callbacks.
class WindowPresentation final : public Presentation {
public:
    WindowPresentation(gpu::NativeWindowHandles handles, std::function<PixelSize()> inner_size,
                       std::function<void(const std::string&)> set_title);
    PixelSize inner_size() const override { return inner_size_(); }
    Result<void> attach(const gpu::Instance& instance) override;
    const gpu::Surface* surface() const override { return surface_ ? &surface_ : nullptr; }
    Result<gpu::SurfaceCapabilities> capabilities(const gpu::Adapter& adapter) const override;
    Result<void> configure(const gpu::Device& device, const gpu::SurfaceConfiguration& config) override;
    std::variant<AcquiredFrame, SurfaceError> acquire() override;
    void present() override;
    void set_title(const std::string& title) override { set_title_(title); }

private:
    gpu::NativeWindowHandles handles_;
    std::function<PixelSize()> inner_size_;
    std::function<void(const std::string&)> set_title_;
    gpu::Surface surface_;
    bool acquired_ = false;
};

// A window-sized colour texture in place of a surface. The capability lists
// are given (a surface's would come from the adapter); the texture of the
// last presented frame stays readable.
class OffscreenPresentation final : public Presentation {
public:
    OffscreenPresentation(PixelSize size, std::vector<WGPUTextureFormat> formats,
                          std::vector<WGPUCompositeAlphaMode> alpha_modes);
    PixelSize inner_size() const override { return size_; }
    // What a window resize does to the window before its event arrives.
    void set_inner_size(PixelSize size) { size_ = size; }
    Result<void> attach(const gpu::Instance&) override { return {}; }
    const gpu::Surface* surface() const override { return nullptr; }
    Result<gpu::SurfaceCapabilities> capabilities(const gpu::Adapter& adapter) const override;
    Result<void> configure(const gpu::Device& device, const gpu::SurfaceConfiguration& config) override;
    std::variant<AcquiredFrame, SurfaceError> acquire() override;
    void present() override {}
    void set_title(const std::string& title) override { title_ = title; }

    const std::string& title() const { return title_; }
    // The colour texture frames are drawn into (none before configuration).
    const gpu::resources::TrackedTexture* colour_target() const { return target_ ? &*target_ : nullptr; }
    // The last presented picture, RGBA8 rows top first, in RGBA order with
    // the alpha the frame left (RGBA8 and BGRA8 targets only).
    Result<std::vector<std::uint8_t>> read_presented_rgba(const gpu::Device& device, const gpu::Queue& queue) const;

private:
    PixelSize size_;
    std::vector<WGPUTextureFormat> formats_;
    std::vector<WGPUCompositeAlphaMode> alpha_modes_;
    std::optional<gpu::resources::TrackedTexture> target_;
    std::string title_;
};

}  // namespace qv::viewer
