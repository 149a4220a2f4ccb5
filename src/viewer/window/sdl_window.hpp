// The viewer's window: SDL set up for video (without its signal handlers:
// the host process keeps its own), one resizable window, its physical size,
// title and native handles, and a thread-safe way to hand commands to the
// loop. SDL's video can be set up once per process, on the main thread;
// both rules are checked here rather than left to crash.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <SDL2/SDL.h>

#include "foundation/core/error.hpp"
#include "gpu/webgpu/surface.hpp"
#include "viewer/core/command_batch.hpp"
#include "viewer/core/presentation.hpp"

namespace qv::viewer::window {

class SdlWindow {
public:
    // Sets SDL's video and events up: on the main thread, once per process,
    // with a display named by the environment.
    static Result<void> start_event_loop();
    // Undoes a start no window took over (a run that failed in between).
    static void stop_unused_event_loop();
    // Opens the window (title, logical size, resizable), starting the event
    // loop first unless start_event_loop did.
    static Result<std::unique_ptr<SdlWindow>> open(const std::string& title, std::uint32_t width, std::uint32_t height);
    ~SdlWindow();
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    std::uint32_t id() const { return SDL_GetWindowID(window_); }
    // The inner size in physical pixels: on X11 the window's geometry on its
    // X connection, elsewhere SDL's pixel size.
    PixelSize inner_size() const;
    void set_title(const std::string& title);
    Result<gpu::NativeWindowHandles> native_handles() const;

    // The SDL event type of commands sent to the loop.
    std::uint32_t command_event_type() const { return command_event_; }

private:
    SdlWindow() = default;
    SDL_Window* window_ = nullptr;
    std::uint32_t command_event_ = 0;
};

// Sends a command to the loop from any thread; it wakes the loop. False once
// the loop can no longer take it.
bool send_command(std::uint32_t command_event_type, commands::ViewerCmd cmd);

}  // namespace qv::viewer::window
