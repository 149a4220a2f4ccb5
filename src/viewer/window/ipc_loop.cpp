/*
 * Runs a viewer whose commands arrive from a server thread through a shared, mutex-guarded queue.
 * Start-up opens the endpoint, starts the server, makes the window and viewer, and only then
 * prints the ready line. Each pass of the loop then handles window events, draws if a redraw was
 * asked for, and applies the queued batch, which in turn asks for the next redraw. Everything in
 * IpcLoopState is touched by the loop's thread alone; the queue and the stop channel are what it
 * shares with the server.
 */
#include "viewer/window/ipc_loop.hpp"

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include "viewer/core/viewer.hpp"
#include "viewer/ipc/server/forward_command.hpp"
#include "viewer/ipc/server/ipc_endpoint.hpp"
#include "viewer/ipc/server/ipc_server.hpp"
#include "viewer/ipc/server/stop_channel.hpp"
#include "viewer/ipc/server/tcp_listener.hpp"
#include "viewer/ipc_state/ipc_state.hpp"
#include "viewer/window/ipc_batch.hpp"
#include "viewer/window/sdl_window.hpp"
#include "viewer/window/window_frames.hpp"

namespace qv::viewer::window {

namespace {

// Every wake-up drains the queue, so a command waits at most this long.
constexpr int kIpcWakeUpMs = 8;

// Tells the server thread to stop however the run ends.
struct StopOnExit {
    ipc::server::StopSender sender;
    ~StopOnExit() { sender.signal(); }
};

struct IpcLoopState {
    SdlWindow* window = nullptr;
    std::unique_ptr<Viewer> viewer;
    RedrawState redraw;
    SnapshotReplies snapshots;
    bool redraw_requested = false;
    bool exit_requested = false;
    // Set together with exit_requested, and returned as the run's error once the viewer and window
    // are gone.
    std::optional<Error> fatal;
};

void drop_queued_commands() {
    std::deque<ipc_state::QueuedIpcCommand> dropped;
    {
        auto& queue = ipc_state::get_ipc_queue();
        std::lock_guard lock(queue.mutex);
        dropped.swap(queue.value);
    }
    // Their channels close here, outside the lock: a waiting request learns
    // that no answer will come.
}

// Holds the lock only while moving the entries out, so the server can queue more while this batch
// runs. Those later commands wait for the next wake-up.
std::vector<ipc_state::QueuedIpcCommand> drain_queue() {
    std::vector<ipc_state::QueuedIpcCommand> batch;
    auto& queue = ipc_state::get_ipc_queue();
    std::lock_guard lock(queue.mutex);
    batch.reserve(queue.value.size());
    for (ipc_state::QueuedIpcCommand& queued : queue.value) batch.push_back(std::move(queued));
    queue.value.clear();
    return batch;
}

void redraw(IpcLoopState& s) {
    // Cleared before drawing; the command step that follows decides whether another frame is
    // wanted.
    s.redraw_requested = false;
    if (redraw_window(*s.window, *s.viewer, s.redraw) == RedrawEnd::OutOfMemory) {
        s.fatal = Error::device("the viewer ran out of GPU memory while rendering");
        s.exit_requested = true;
    }
    // Settling right after the frame lets a snapshot's sender hear the result in the same pass. It
    // also runs when the frame ended out of memory.
    ViewerBatchTarget target(*s.viewer);
    s.snapshots.settle(target);
}

// The command step of one wake-up, then the redraw request.
void about_to_wait(IpcLoopState& s) {
    ViewerBatchTarget target(*s.viewer);
    switch (run_ipc_batch(target, drain_queue(), s.snapshots)) {
        case BatchEnd::Quit: s.exit_requested = true; return;
        case BatchEnd::Rejected: s.redraw_requested = true; return;
        case BatchEnd::Applied: break;
    }
    // Reached when the batch was applied, including an empty one. While the size gate passes,
    // frames therefore keep coming without any command; while it fails, a held snapshot keeps
    // waiting.
    if (s.viewer->size_gate_passes(s.window->inner_size())) s.redraw_requested = true;
}

}  // namespace

Result<void> run_viewer_with_ipc(ViewerConfig config, const IpcListenConfig& listen) {
    // A controlled viewer never waits for the display.
    config.vsync = false;
    // Commands left in the process-wide queue must not reach the new viewer. This has to happen
    // before the server starts, or it would throw away fresh requests.
    drop_queued_commands();
    ipc_state::update_ipc_stats(false, 0, 0, false);

    if (auto started = SdlWindow::start_event_loop(); !started) return unexpected(std::move(started).error());
    // Kept for the whole run: its token file is removed when the run returns.
    auto endpoint = ipc::server::open_ipc_endpoint(listen);
    if (!endpoint) {
        // No window owns the started event loop yet, so the failure paths up to SdlWindow::open
        // must shut it down themselves. After that the window's destructor does it.
        SdlWindow::stop_unused_event_loop();
        return unexpected(std::move(endpoint).error());
    }
    // Read while the listener is still here, as it is moved into the server below. If port 0 was
    // requested and the system bound 40123, the ready line must say 40123.
    auto port = endpoint->listener.local_port();
    if (!port) {
        endpoint->listener.close();
        SdlWindow::stop_unused_event_loop();
        return unexpected(std::move(port).error());
    }
    ipc::server::StopChannel stop = ipc::server::make_stop_channel();
    // Declared after the endpoint and so destroyed before it: on every return from here on, the
    // server is told to stop before the token file is removed.
    StopOnExit stop_on_exit{std::move(stop.sender)};
    // The server runs before the viewer exists; commands it queues during start-up wait for the
    // loop's first command step.
    ipc::server::start_ipc_server(std::move(endpoint->listener), stop.receiver, ipc::server::make_forwarding_sink(stop.receiver),
                          endpoint->options);

    print_line_err("[viewer-ipc] Creating window " + std::to_string(config.width) + "x" +
                   std::to_string(config.height));
    auto window = SdlWindow::open(config.title, config.width, config.height);
    if (!window) return unexpected(std::move(window).error());
    print_line_err("[viewer-ipc] Window created, waiting for Resumed event");

    auto start_up = start_up_commands();
    if (!start_up) return unexpected(std::move(start_up).error());
    std::vector<commands::ViewerCmd> initial_batch = std::move(*start_up);

    // Declared after the window, so an early return destroys this state first. The window pointer
    // in it is borrowed.
    IpcLoopState s;
    s.window = window->get();
    // The window is ready as soon as it exists.
    print_line_err("[viewer-ipc] Received Resumed event");
    print_line_err("[viewer-ipc] Initializing Viewer...");
    auto viewer = create_window_viewer(*s.window, config);
    if (!viewer) {
        const std::string message = "Failed to create viewer: " + viewer.error().message();
        print_line_err("[viewer-ipc] FATAL: " + message);
        return unexpected(Error::device(message));
    }
    print_line_err("[viewer-ipc] Viewer initialized successfully");
    // A refused initial batch is only logged and the run goes on, unlike an error from
    // start_up_commands(), which ends it.
    if (auto refused = apply_command_batch(**viewer, std::move(initial_batch)))
        print_line_err("[viewer-ipc] initial command batch rejected: " + *refused);
    s.viewer = std::move(*viewer);
    s.redraw.last_frame = std::chrono::steady_clock::now();
    foundation::util::write_stdout("QUARVEX_VIEWER_READY port=" + std::to_string(*port) + "\n");
    print_line_err("[viewer-ipc] READY message sent, port=" + std::to_string(*port));
    // Gives the first pass a frame before any queued command is applied.
    s.redraw_requested = true;

    while (!s.exit_requested) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, kIpcWakeUpMs)) {
            if (handle_window_event(*s.window, s.viewer.get(), s.redraw, event)) s.exit_requested = true;
            // Takes the events already pending without waiting again, and stops at the first one
            // that ends the run.
            while (!s.exit_requested && SDL_PollEvent(&event))
                if (handle_window_event(*s.window, s.viewer.get(), s.redraw, event)) s.exit_requested = true;
        }
        if (s.exit_requested) break;
        // Drawing comes before the command step, so a snapshot applied in one pass is served by
        // the redraw of a later one, after another wait of up to 8 ms.
        if (s.redraw_requested) redraw(s);
        // A frame that ran out of memory ends the run here, before another batch is taken from the
        // queue.
        if (s.exit_requested) break;
        about_to_wait(s);
    }
    // Snapshot answers still held fail now, before the viewer goes.
    s.snapshots.abandon();
    // The viewer draws on the window, so it must be destroyed first.
    s.viewer.reset();
    window->reset();
    // StopOnExit signals again when it is destroyed, so the sender must accept a repeated signal.
    stop_on_exit.sender.signal();
    if (s.fatal) return unexpected(std::move(*s.fatal));
    return {};
}

}  // namespace qv::viewer::window
