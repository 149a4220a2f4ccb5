/*
 * Maps one SDL event to one viewer input event and keeps nothing between calls. The event type
 * picks the case, since it also decides which member of SDL's event union holds valid data.
 * Presses and releases share a case and differ only in the pressed flag.
 */
#include "viewer/window/event_translation.hpp"

namespace qv::viewer::window {

InputEvent translate_event(const SDL_Event& event) {
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            KeyEvent key;
            key.pressed = event.type == SDL_KEYDOWN;
            // An unknown scancode still yields a key event, with the key field left as KeyEvent
            // initialises it. Callers must therefore not assume that a press names a key.
            if (event.key.keysym.scancode != SDL_SCANCODE_UNKNOWN)
                key.key = static_cast<std::uint32_t>(event.key.keysym.scancode);
            return key;
        }
        case SDL_MOUSEMOTION:
            return CursorMoved{static_cast<double>(event.motion.x), static_cast<double>(event.motion.y)};
        case SDL_MOUSEWHEEL: {
            // SDL reports whole notches and, for smooth devices, the precise
            // amount in the same unit; neither is in pixels.
            return WheelEvent{true, static_cast<double>(event.wheel.preciseY)};
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            MouseButtonEvent button;
            button.pressed = event.type == SDL_MOUSEBUTTONDOWN;
            switch (event.button.button) {
                case SDL_BUTTON_LEFT: button.button = MouseButtonEvent::Button::Left; break;
                case SDL_BUTTON_RIGHT: button.button = MouseButtonEvent::Button::Right; break;
                case SDL_BUTTON_MIDDLE: button.button = MouseButtonEvent::Button::Middle; break;
                default: button.button = MouseButtonEvent::Button::Other; break;
            }
            return button;
        }
        default:
            return OtherWindowEvent{};
    }
}

}  // namespace qv::viewer::window
