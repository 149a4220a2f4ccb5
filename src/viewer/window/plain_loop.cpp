#include "viewer/window/plain_loop.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "viewer/core/snapshot_manager.hpp"
#include "viewer/core/viewer.hpp"
#include "viewer/text_commands/console_reader.hpp"
#include "viewer/text_commands/initial_commands.hpp"
#include "viewer/text_commands/text_command.hpp"
#include "viewer/window/sdl_window.hpp"
#include "viewer/window/window_frames.hpp"

namespace qv::viewer::window {

namespace {

// Every event re-arms this wake-up, so queued commands never wait longer.
constexpr int kWakeUpMs = 8;

// The SDL event type of the running loop's commands; 0 while none runs.
std::atomic<std::uint32_t> g_running_loop_event{0};

struct LoopState {
    SdlWindow* window = nullptr;
    std::unique_ptr<Viewer> viewer;
    RedrawState redraw;
    bool exit_requested = false;
    std::optional<Error> fatal;
};

void redraw(LoopState& s) {
    if (redraw_window(*s.window, *s.viewer, s.redraw) == RedrawEnd::OutOfMemory) {
        // The run did not end well: the caller hears of it.
        s.fatal = Error::device("the viewer ran out of GPU memory while rendering");
        s.exit_requested = true;
    }
}

void handle_event(LoopState& s, const SDL_Event& event) {
    if (event.type == s.window->command_event_type()) {
        std::unique_ptr<commands::ViewerCmd> cmd(static_cast<commands::ViewerCmd*>(event.user.data1));
        if (!cmd) return;
        if (std::holds_alternative<qv::viewer::commands::cmd::Quit>(*cmd)) {
            // One more frame writes a pending snapshot.
            if (s.viewer && s.viewer->snapshots().pending()) {
                s.viewer->update(0.0f);
                (void)s.viewer->render();
            }
            s.exit_requested = true;
            return;
        }
        if (!s.viewer) {
            print_line_err("[IPC] Viewer not ready, dropping command");
            return;
        }
        print_line_err("[IPC] Processing command: " + commands::diagnostic_text(*cmd));
        if (auto refused = apply_command_batch(*s.viewer, {*cmd}))
            print_line_err("[viewer] command rejected without mutation: " + *refused);
        return;
    }
    if (handle_window_event(*s.window, s.viewer.get(), s.redraw, event)) s.exit_requested = true;
}

// While it lives, commands sent from other threads reach this loop's
// window; they queue until the loop handles events.
struct RunningLoop {
    explicit RunningLoop(std::uint32_t event_type) { g_running_loop_event.store(event_type); }
    ~RunningLoop() { g_running_loop_event.store(0); }
    RunningLoop(const RunningLoop&) = delete;
    RunningLoop& operator=(const RunningLoop&) = delete;
};

}  // namespace

bool send_to_running_loop(commands::ViewerCmd cmd) {
    const std::uint32_t type = g_running_loop_event.load();
    if (type == 0) return false;
    return send_command(type, std::move(cmd));
}

Result<void> run_viewer(const ViewerConfig& config) {
    auto window = SdlWindow::open(config.title, config.width, config.height);
    if (!window) return unexpected(std::move(window).error());
    LoopState s;
    s.window = window->get();

    auto start_up = start_up_commands();
    if (!start_up) return unexpected(std::move(start_up).error());
    std::vector<commands::ViewerCmd> initial_batch = std::move(*start_up);
    std::optional<RunningLoop> running;
    running.emplace(s.window->command_event_type());
    text_commands::spawn_stdin_reader([](commands::ViewerCmd command) { return send_to_running_loop(std::move(command)); });

    // The window is ready: make the viewer on it.
    auto viewer = create_window_viewer(*s.window, config);
    if (!viewer) {
        const std::string message = "Failed to create viewer: " + viewer.error().message();
        print_line_err(message);
        return unexpected(Error::device(message));
    }
    s.viewer = std::move(*viewer);
    s.redraw.last_frame = std::chrono::steady_clock::now();
    // A terrain viewer starts its terrain scene on the viewer's device.
    if (text_commands::initial_terrain_config())
        if (auto started = s.viewer->start_terrain_scene(); !started)
            print_line_err("[viewer] failed to load terrain scene from config: " + started.error().message());
    if (auto refused = apply_command_batch(*s.viewer, std::move(initial_batch)))
        print_line_err("[viewer] initial command batch rejected: " + *refused);

    while (!s.exit_requested) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, kWakeUpMs)) {
            handle_event(s, event);
            while (!s.exit_requested && SDL_PollEvent(&event)) handle_event(s, event);
        }
        if (s.exit_requested) break;
        // About to wait: draw while the window's size is one the viewer can
        // draw at (a minimised window, or one whose targets failed, waits).
        if (s.viewer->size_gate_passes(s.window->inner_size())) redraw(s);
    }
    // Drain commands still queued so their payloads are freed; later sends fail.
    running.reset();
    SDL_Event event;
    while (SDL_PollEvent(&event))
        if (event.type == s.window->command_event_type()) delete static_cast<commands::ViewerCmd*>(event.user.data1);
    s.viewer.reset();
    if (s.fatal) return unexpected(std::move(*s.fatal));
    return {};
}

}  // namespace qv::viewer::window
