// Window surfaces: what a WebGPU device presents into. The window itself
// belongs to the caller's toolkit; this layer only sees its native handles,
// passed as plain values, so nothing above it needs X11 or Wayland headers.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/handles.hpp"

namespace qv::gpu {

// The native handles of one window. X11: the Xlib Display* and the Window
// id. Wayland: the wl_display* and the wl_surface*.
struct NativeWindowHandles {
    enum class System : std::uint8_t { X11, Wayland };
    System system = System::X11;
    void* display = nullptr;
    std::uint64_t x11_window = 0;
    void* wayland_surface = nullptr;
};

// A surface over the window; the window must outlive it.
Result<Surface> create_surface(const Instance& instance, const NativeWindowHandles& window);

// What the surface offers with an adapter, in the adapter's order.
struct SurfaceCapabilities {
    std::vector<WGPUTextureFormat> formats;
    std::vector<WGPUPresentMode> present_modes;
    std::vector<WGPUCompositeAlphaMode> alpha_modes;
    WGPUTextureUsage usages = WGPUTextureUsage_None;
};
Result<SurfaceCapabilities> surface_capabilities(const Surface& surface, const Adapter& adapter);

struct SurfaceConfiguration {
    WGPUTextureFormat format = WGPUTextureFormat_Undefined;
    WGPUTextureUsage usage = WGPUTextureUsage_RenderAttachment;
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    WGPUPresentMode present_mode = WGPUPresentMode_Fifo;
    WGPUCompositeAlphaMode alpha_mode = WGPUCompositeAlphaMode_Auto;
};

// What the device refuses (a size beyond its limits, a format the surface
// does not offer) is a Render error with the device's text.
Result<void> configure_surface(const Surface& surface, const Device& device, const SurfaceConfiguration& config);

// The outcomes of asking for the next frame's texture, in the terms callers
// act on: draw (Success; Suboptimal draws too), try again (Timeout),
// reconfigure (Outdated, Lost) or give up (OutOfMemory, Other).
enum class SurfaceStatus : std::uint8_t { Success, Suboptimal, Timeout, Outdated, Lost, OutOfMemory, Other };

struct SurfaceFrame {
    SurfaceStatus status = SurfaceStatus::Other;
    Texture texture;  // set for Success and Suboptimal
};
SurfaceFrame acquire_surface_texture(const Surface& surface);
void present_surface(const Surface& surface);

}  // namespace qv::gpu
