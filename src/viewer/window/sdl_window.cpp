#include "viewer/window/sdl_window.hpp"

#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace qv::viewer::window {

namespace {

std::atomic<bool> g_video_taken{false};
// Set by a start no window has taken over yet (main thread only).
bool g_started_unowned = false;

bool on_main_thread() { return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid(); }

}  // namespace

Result<void> SdlWindow::start_event_loop() {
    if (!on_main_thread())
        return unexpected(Error::unsupported("the viewer's event loop must be created on the main thread"));
    if (g_video_taken.exchange(true))
        return unexpected(Error::unsupported("the viewer's event loop can be created only once per process"));
    // The window goes on X11 or Wayland, as the environment names them; SDL
    // would otherwise fall back to drivers that show nothing.
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((x11 == nullptr || *x11 == 0) && (wayland == nullptr || *wayland == 0))
        return unexpected(Error::device("cannot open the window system: neither DISPLAY nor WAYLAND_DISPLAY is set"));
    // Only the window systems are tried (in SDL's own order): a display
    // that cannot be reached would otherwise land on SDL's offscreen
    // driver, whose windows have no handles a surface can be made on. A
    // user's SDL_VIDEODRIVER still takes precedence over this hint.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,wayland");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Closing the last window is the loop's decision, not a quit event.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return unexpected(Error::device(std::string("cannot open the window system: ") + SDL_GetError()));
    g_started_unowned = true;
    return {};
}

void SdlWindow::stop_unused_event_loop() {
    if (!g_started_unowned) return;
    g_started_unowned = false;
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

Result<std::unique_ptr<SdlWindow>> SdlWindow::open(const std::string& title, std::uint32_t width,
                                                   std::uint32_t height) {
    if (!g_started_unowned)
        if (auto started = start_event_loop(); !started) return unexpected(std::move(started).error());
    g_started_unowned = false;
    std::unique_ptr<SdlWindow> window(new SdlWindow());
    window->command_event_ = SDL_RegisterEvents(1);
    window->window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                       static_cast<int>(width), static_cast<int>(height),
                                       SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (window->window_ == nullptr)
        return unexpected(Error::device(std::string("cannot create the viewer window: ") + SDL_GetError()));
    return window;
}

SdlWindow::~SdlWindow() {
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

PixelSize SdlWindow::inner_size() const {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11) {
        ::Window root = 0;
        int x = 0, y = 0;
        unsigned int w = 0, h = 0, border = 0, depth = 0;
        if (XGetGeometry(info.info.x11.display, info.info.x11.window, &root, &x, &y, &w, &h, &border, &depth))
            return {w, h};
    }
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window_, &w, &h);
    return {static_cast<std::uint32_t>(w < 0 ? 0 : w), static_cast<std::uint32_t>(h < 0 ? 0 : h)};
}

void SdlWindow::set_title(const std::string& title) { SDL_SetWindowTitle(window_, title.c_str()); }

Result<gpu::NativeWindowHandles> SdlWindow::native_handles() const {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window_, &info))
        return unexpected(Error::device(std::string("cannot read the window's native handles: ") + SDL_GetError()));
    gpu::NativeWindowHandles handles;
    switch (info.subsystem) {
        case SDL_SYSWM_X11:
            handles.system = gpu::NativeWindowHandles::System::X11;
            handles.display = info.info.x11.display;
            handles.x11_window = static_cast<std::uint64_t>(info.info.x11.window);
            return handles;
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
        case SDL_SYSWM_WAYLAND:
            handles.system = gpu::NativeWindowHandles::System::Wayland;
            handles.display = info.info.wl.display;
            handles.wayland_surface = info.info.wl.surface;
            return handles;
#endif
        default:
            return unexpected(Error::unsupported("the viewer window is neither on X11 nor on Wayland"));
    }
}

bool send_command(std::uint32_t command_event_type, commands::ViewerCmd cmd) {
    SDL_Event event{};
    event.type = command_event_type;
    auto* payload = new commands::ViewerCmd(std::move(cmd));
    event.user.data1 = payload;
    if (SDL_PushEvent(&event) != 1) {
        delete payload;
        return false;
    }
    return true;
}

}  // namespace qv::viewer::window
