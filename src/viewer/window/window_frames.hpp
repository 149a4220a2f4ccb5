// What both window loops do alike: read the start-up texts, make the
// viewer on the window, take a
// window event (resizes, the scale-factor flag, input, closing), and redraw
// (the size catch-up, the update, the size gate, the frame and its surface
// errors).
#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include <SDL2/SDL.h>

#include "foundation/core/error.hpp"
#include "viewer/commands/viewer_cmd.hpp"
#include "viewer/core/viewer_config.hpp"

namespace qv::viewer {
class Viewer;
}  // namespace qv::viewer

namespace qv::viewer::window {

class SdlWindow;

// The process's start-up texts as commands (none when it has none); the
// first text that is refused ends the run with its text. A terrain text's
// raster gets the viewer's own test, set up here, before any viewer exists.
Result<std::vector<commands::ViewerCmd>> start_up_commands();

// The viewer presenting into the window; the error is the viewer's own.
Result<std::unique_ptr<Viewer>> create_window_viewer(window::SdlWindow& window, const ViewerConfig& config);

struct RedrawState {
    std::chrono::steady_clock::time_point last_frame = std::chrono::steady_clock::now();
    // Set by a change of the window's display (its scale), cleared by the
    // next redraw.
    bool scale_factor_changed = false;
};

// A window event (not a command event): true when it ends the loop (a close
// request, or an Escape press the viewer left alone). Without a viewer only
// the scale-factor flag and closing are heeded.
bool handle_window_event(window::SdlWindow& window, Viewer* viewer, RedrawState& state, const SDL_Event& event);

enum class RedrawEnd { Drawn, OutOfMemory };

// One redraw: catches the surface up after a scale change, updates the
// viewer by the time passed, and renders when the size gate passes. A
// timeout prints "Surface timeout!" and pauses 4 ms (the next pass draws
// again); a lost or outdated surface is recovered; running out of memory
// prints "Out of memory!" and asks the loop to end.
RedrawEnd redraw_window(window::SdlWindow& window, Viewer& viewer, RedrawState& state);

}  // namespace qv::viewer::window
