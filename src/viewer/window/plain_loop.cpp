#include "viewer/window/plain_loop.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "viewer/core/viewer.hpp"
#include "viewer/text_commands/console_reader.hpp"
#include "viewer/text_commands/initial_commands.hpp"
#include "viewer/text_commands/text_command.hpp"
#include "viewer/window/event_translation.hpp"
#include "viewer/window/sdl_window.hpp"

namespace qv::viewer {

namespace {

// Every event re-arms this wake-up, so queued commands never wait longer.
constexpr int kWakeUpMs = 8;

// The SDL event type of the running loop's commands; 0 while none runs.
std::atomic<std::uint32_t> g_running_loop_event{0};

struct LoopState {
    SdlWindow* window = nullptr;
    std::unique_ptr<Viewer> viewer;
    std::chrono::steady_clock::time_point last_frame = std::chrono::steady_clock::now();
    bool scale_factor_changed = false;
    bool exit_requested = false;
    std::optional<Error> fatal;
};

void redraw(LoopState& s) {
    Viewer& v = *s.viewer;
    if (s.scale_factor_changed) {
        const PixelSize size = s.window->inner_size();
        if (size.width != v.surface_config().width || size.height != v.surface_config().height)
            v.resize(size.width, size.height);
        s.scale_factor_changed = false;
    }
    const auto now = std::chrono::steady_clock::now();
    const float dt = now >= s.last_frame ? std::chrono::duration<float>(now - s.last_frame).count() : 0.0f;
    s.last_frame = now;
    v.update(dt);
    if (!v.size_gate_passes(s.window->inner_size())) return;
    const std::optional<SurfaceError> error = v.render();
    if (!error) return;
    switch (*error) {
        case SurfaceError::Timeout:
            print_line_err("Surface timeout!");
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
            break;
        case SurfaceError::Outdated:
        case SurfaceError::Lost:
            v.recover_surface();
            break;
        case SurfaceError::OutOfMemory:
            // The run did not end well: the caller hears of it.
            print_line_err("Out of memory!");
            s.fatal = Error::device("the viewer ran out of GPU memory while rendering");
            s.exit_requested = true;
            break;
    }
}

void handle_event(LoopState& s, const SDL_Event& event) {
    if (event.type == s.window->command_event_type()) {
        std::unique_ptr<ViewerCmd> cmd(static_cast<ViewerCmd*>(event.user.data1));
        if (!cmd) return;
        if (std::holds_alternative<qv::viewer::cmd::Quit>(*cmd)) {
            // One more frame writes a pending snapshot.
            if (s.viewer && s.viewer->snapshot_pending()) {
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
        print_line_err("[IPC] Processing command: " + diagnostic_text(*cmd));
        if (auto refused = apply_command_batch(*s.viewer, {*cmd}))
            print_line_err("[viewer] command rejected without mutation: " + *refused);
        return;
    }
    if (event.type == SDL_QUIT) {
        s.exit_requested = true;
        return;
    }
    if (!s.viewer) return;
    if (event.type == SDL_WINDOWEVENT) {
        if (event.window.windowID != s.window->id()) return;
        switch (event.window.event) {
            case SDL_WINDOWEVENT_CLOSE: s.exit_requested = true; break;
            case SDL_WINDOWEVENT_SIZE_CHANGED: {
                const PixelSize size = s.window->inner_size();
                s.viewer->resize(size.width, size.height);
                break;
            }
            case SDL_WINDOWEVENT_DISPLAY_CHANGED: s.scale_factor_changed = true; break;
            default: break;
        }
        return;
    }
    const InputEvent input = translate_event(event);
    if (std::holds_alternative<OtherWindowEvent>(input)) return;
    if (s.viewer->handle_input(input)) return;
    // The viewer leaves only Escape's press: it closes the window.
    if (const auto* key = std::get_if<KeyEvent>(&input); key && key->pressed && key->key == keys::Escape)
        s.exit_requested = true;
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

bool send_to_running_loop(ViewerCmd cmd) {
    const std::uint32_t type = g_running_loop_event.load();
    if (type == 0) return false;
    return send_command(type, std::move(cmd));
}

Result<void> run_viewer(const ViewerConfig& config, const LoopOptions& options) {
    auto window = SdlWindow::open(config.title, config.width, config.height);
    if (!window) return unexpected(std::move(window).error());
    LoopState s;
    s.window = window->get();

    std::vector<ViewerCmd> initial_batch;
    if (const auto* texts = text::initial_commands()) {
        auto parsed = text::parse_initial_commands(*texts);
        if (!parsed) return unexpected(std::move(parsed).error());
        initial_batch = std::move(*parsed);
    }
    std::optional<RunningLoop> running;
    running.emplace(s.window->command_event_type());
    text::spawn_stdin_reader([](ViewerCmd command) { return send_to_running_loop(std::move(command)); });

    // The window is ready: make the viewer on it.
    auto handles = s.window->native_handles();
    if (!handles) {
        print_line_err("Failed to create viewer: " + handles.error().message());
        return unexpected(Error::device("Failed to create viewer: " + handles.error().message()));
    }
    SdlWindow* raw_window = s.window;
    auto presentation = std::make_unique<WindowPresentation>(
        *handles, [raw_window] { return raw_window->inner_size(); },
        [raw_window](const std::string& title) { raw_window->set_title(title); });
    auto viewer = Viewer::create(std::move(presentation), config);
    if (!viewer) {
        const std::string message = "Failed to create viewer: " + viewer.error().message();
        print_line_err(message);
        return unexpected(Error::device(message));
    }
    s.viewer = std::move(*viewer);
    s.last_frame = std::chrono::steady_clock::now();
    if (options.prepare)
        if (auto prepared = options.prepare(*s.viewer); !prepared) return unexpected(std::move(prepared).error());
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
        if (options.max_frames && s.viewer->frame_count() >= *options.max_frames) s.exit_requested = true;
    }
    // Drain commands still queued so their payloads are freed; later sends fail.
    running.reset();
    SDL_Event event;
    while (SDL_PollEvent(&event))
        if (event.type == s.window->command_event_type()) delete static_cast<ViewerCmd*>(event.user.data1);
    s.viewer.reset();
    if (s.fatal) return unexpected(std::move(*s.fatal));
    return {};
}

}  // namespace qv::viewer
