#include "gpu/webgpu/surface.hpp"

#include "gpu/webgpu/device_events.hpp"
#include "gpu/webgpu/native_errors.hpp"
#include "gpu/webgpu/sync.hpp"
#include "gpu/webgpu/wgpu_strings.hpp"

namespace qv::gpu {

Result<Surface> create_surface(const Instance& instance, const NativeWindowHandles& window) {
    const Api& a = loaded_api();
    WGPUSurfaceDescriptor descriptor = WGPU_SURFACE_DESCRIPTOR_INIT;
    WGPUSurfaceSourceXlibWindow xlib = WGPU_SURFACE_SOURCE_XLIB_WINDOW_INIT;
    WGPUSurfaceSourceWaylandSurface wayland = WGPU_SURFACE_SOURCE_WAYLAND_SURFACE_INIT;
    if (window.display == nullptr) return unexpected(Error::device("window surface: the window has no display"));
    if (window.system == NativeWindowHandles::System::X11) {
        if (window.x11_window == 0) return unexpected(Error::device("window surface: the X11 window id is 0"));
        xlib.display = window.display;
        xlib.window = window.x11_window;
        descriptor.nextInChain = &xlib.chain;
    } else {
        if (window.wayland_surface == nullptr)
            return unexpected(Error::device("window surface: the Wayland surface is missing"));
        wayland.display = window.display;
        wayland.surface = window.wayland_surface;
        descriptor.nextInChain = &wayland.chain;
    }
    WGPUSurface raw = a.wgpuInstanceCreateSurface(instance.get(), &descriptor);
    if (raw == nullptr) return unexpected(Error::device("the WebGPU implementation could not create a surface for the window"));
    return Surface(raw);
}

Result<SurfaceCapabilities> surface_capabilities(const Surface& surface, const Adapter& adapter) {
    const Api& a = loaded_api();
    WGPUSurfaceCapabilities caps = WGPU_SURFACE_CAPABILITIES_INIT;
    if (a.wgpuSurfaceGetCapabilities(surface.get(), adapter.get(), &caps) != WGPUStatus_Success)
        return unexpected(Error::device("the surface reports no capabilities for this adapter"));
    SurfaceCapabilities out;
    out.formats.assign(caps.formats, caps.formats + caps.formatCount);
    out.present_modes.assign(caps.presentModes, caps.presentModes + caps.presentModeCount);
    out.alpha_modes.assign(caps.alphaModes, caps.alphaModes + caps.alphaModeCount);
    out.usages = caps.usages;
    a.wgpuSurfaceCapabilitiesFreeMembers(caps);
    return out;
}

Result<void> configure_surface(const Surface& surface, const Device& device, const SurfaceConfiguration& config) {
    const Api& a = loaded_api();
    WGPUSurfaceConfiguration native = WGPU_SURFACE_CONFIGURATION_INIT;
    native.device = device.get();
    native.format = config.format;
    native.usage = config.usage;
    native.width = config.width;
    native.height = config.height;
    native.presentMode = config.present_mode;
    native.alphaMode = config.alpha_mode;
    ValidationScope scope(device);
    a.wgpuSurfaceConfigure(surface.get(), &native);
    auto verdict = scope.close();
    if (!verdict) return unexpected(std::move(verdict).error());
    if (*verdict) return unexpected(Error::render("configuring the window surface failed: " + **verdict));
    return {};
}

SurfaceFrame acquire_surface_texture(const Surface& surface) {
    const Api& a = loaded_api();
    WGPUSurfaceTexture native = WGPU_SURFACE_TEXTURE_INIT;
    a.wgpuSurfaceGetCurrentTexture(surface.get(), &native);
    SurfaceFrame frame;
    frame.texture = Texture(native.texture);
    switch (native.status) {
        case WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal: frame.status = SurfaceStatus::Success; break;
        case WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal: frame.status = SurfaceStatus::Suboptimal; break;
        case WGPUSurfaceGetCurrentTextureStatus_Timeout: frame.status = SurfaceStatus::Timeout; break;
        case WGPUSurfaceGetCurrentTextureStatus_Outdated: frame.status = SurfaceStatus::Outdated; break;
        case WGPUSurfaceGetCurrentTextureStatus_Lost: frame.status = SurfaceStatus::Lost; break;
        default: frame.status = SurfaceStatus::Other; break;
    }
    if (frame.status != SurfaceStatus::Success && frame.status != SurfaceStatus::Suboptimal) frame.texture.reset();
    return frame;
}

void present_surface(const Surface& surface) { loaded_api().wgpuSurfacePresent(surface.get()); }

}  // namespace qv::gpu
