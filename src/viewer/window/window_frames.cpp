/*
 * Joins the window, the viewer and the caller's loop: the viewer is built over callbacks into the
 * window, events are turned into viewer input, and a redraw moves the viewer on by the time
 * passed. RedrawState is the only state the event and redraw steps share here, so a loop passes
 * the same one to both. Sizes come from the window's physical pixel size in both steps, so a
 * resize and the size gate compare like with like.
 */
#include "viewer/window/window_frames.hpp"

#include <chrono>
#include <thread>
#include <variant>

#include "viewer/core/viewer.hpp"
#include "viewer/terrain/terrain_path.hpp"
#include "viewer/text_commands/initial_commands.hpp"
#include "viewer/text_commands/text_command.hpp"
#include "viewer/window/event_translation.hpp"
#include "viewer/window/sdl_window.hpp"

namespace qv::viewer::window {

Result<std::vector<commands::ViewerCmd>> start_up_commands() {
    // Comes before the early return, so the check is installed even when the process has no
    // start-up texts.
    terrain::install_terrain_path_check();
    const auto* texts = text_commands::initial_commands();
    if (!texts) return std::vector<commands::ViewerCmd>{};
    return text_commands::parse_initial_commands(*texts);
}

Result<std::unique_ptr<Viewer>> create_window_viewer(SdlWindow& window, const ViewerConfig& config) {
    auto handles = window.native_handles();
    if (!handles) return unexpected(std::move(handles).error());
    // Both callbacks keep this bare pointer and the presentation moves into the viewer, so the
    // window must outlive the viewer.
    SdlWindow* raw = &window;
    auto presentation = std::make_unique<WindowPresentation>(
        *handles, [raw] { return raw->inner_size(); }, [raw](const std::string& title) { raw->set_title(title); });
    return Viewer::create(std::move(presentation), config);
}

bool handle_window_event(SdlWindow& window, Viewer* viewer, RedrawState& state, const SDL_Event& event) {
    if (event.type == SDL_QUIT) return true;
    if (event.type == SDL_WINDOWEVENT) {
        if (event.window.windowID != window.id()) return false;
        switch (event.window.event) {
            case SDL_WINDOWEVENT_CLOSE: return true;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                if (viewer) {
                    // The window is asked for its size because the event's own numbers are in
                    // SDL's logical units, which differ from pixels on a scaled display.
                    const PixelSize size = window.inner_size();
                    viewer->resize(size.width, size.height);
                }
                return false;
            case SDL_WINDOWEVENT_DISPLAY_CHANGED: state.scale_factor_changed = true; return false;
            default: return false;
        }
    }
    if (!viewer) return false;
    const InputEvent input = translate_event(event);
    if (std::holds_alternative<OtherWindowEvent>(input)) return false;
    // Input the viewer consumed never closes the window, so an Escape press it uses itself stays
    // with it.
    if (viewer->handle_input(input)) return false;
    // The viewer leaves only Escape's press: it closes the window.
    const auto* key = std::get_if<KeyEvent>(&input);
    return key && key->pressed && key->key == keys::Escape;
}

RedrawEnd redraw_window(SdlWindow& window, Viewer& viewer, RedrawState& state) {
    if (state.scale_factor_changed) {
        const PixelSize size = window.inner_size();
        // A move to another display that leaves the pixel size alone skips the resize; the flag is
        // cleared either way.
        if (size.width != viewer.surface_config().width || size.height != viewer.surface_config().height)
            viewer.resize(size.width, size.height);
        state.scale_factor_changed = false;
    }
    const auto now = std::chrono::steady_clock::now();
    // Seconds since the last redraw, 0.016 for 16 ms; a last_frame later than now counts as 0, so
    // the viewer never steps backwards.
    const float dt = now >= state.last_frame ? std::chrono::duration<float>(now - state.last_frame).count() : 0.0f;
    state.last_frame = now;
    viewer.update(dt);
    // The update has already run, so the viewer's time goes on while the gate holds frames back.
    // Drawn here means "carry on", not that a frame was shown.
    if (!viewer.size_gate_passes(window.inner_size())) return RedrawEnd::Drawn;
    const std::optional<SurfaceError> error = viewer.render();
    if (!error) return RedrawEnd::Drawn;
    switch (*error) {
        case SurfaceError::Timeout:
            print_line_err("Surface timeout!");
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
            break;
        case SurfaceError::Outdated:
        case SurfaceError::Lost: viewer.recover_surface(); break;
        case SurfaceError::OutOfMemory: print_line_err("Out of memory!"); return RedrawEnd::OutOfMemory;
    }
    return RedrawEnd::Drawn;
}

}  // namespace qv::viewer::window
