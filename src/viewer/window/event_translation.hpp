// SDL's window events in the viewer's own input terms.
#pragma once

#include <SDL2/SDL.h>

#include "viewer/core/input_event.hpp"

namespace qv::viewer::window {

// Keys by physical position (SDL scancodes are USB HID usage codes),
// the cursor in window pixels, wheel lines or pixels, mouse buttons.
InputEvent translate_event(const SDL_Event& event);

}  // namespace qv::viewer::window
