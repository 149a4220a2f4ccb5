// The viewer's plain event loop: one window, one viewer, frames until the
// window closes, Escape is pressed or a Quit command arrives. Runs on the
// process's main thread, once per process (the window toolkit cannot be
// set up a second time).
#pragma once

#include "foundation/core/error.hpp"
#include "viewer/core/command_batch.hpp"
#include "viewer/core/viewer_config.hpp"

namespace qv::viewer::window {

// Blocks until the loop ends. The process's start-up texts become the
// batch applied once the viewer exists, and a console reader on standard
// input feeds typed commands in; with a terrain configuration stored, the
// viewer also starts a terrain scene on its device. Fails when the loop cannot start (not the
// main thread, a second loop in the process, no display), when a start-up
// text is refused (with its text, before any window event), when the
// viewer cannot be created ("Failed to create viewer: ..."), and when a
// frame runs out of GPU memory.
Result<void> run_viewer(const ViewerConfig& config);

// Hands a command to the running loop from any thread (the loop applies it
// as a batch of one; Quit ends the loop after a pending snapshot's frame).
// False when no loop runs.
bool send_to_running_loop(commands::ViewerCmd cmd);

}  // namespace qv::viewer::window
