// Window input in the viewer's own terms, independent of the toolkit that
// delivers it. Keys are physical: USB HID usage codes, which name the key's
// place on a US keyboard whatever the layout.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

namespace qv::viewer {

namespace keys {
inline constexpr std::uint32_t A = 4, D = 7, E = 8, Q = 20, S = 22, W = 26;
inline constexpr std::uint32_t Escape = 41, Tab = 43;
inline constexpr std::uint32_t Right = 79, Left = 80, Down = 81, Up = 82;
inline constexpr std::uint32_t ShiftLeft = 225, ShiftRight = 229;
}  // namespace keys

struct KeyEvent {
    std::optional<std::uint32_t> key;  // none: the toolkit knows no physical code
    bool pressed = true;
};
struct CursorMoved {
    double x = 0.0;
    double y = 0.0;
};
struct WheelEvent {
    bool lines = true;  // lines (a notched wheel) or pixels (a touchpad)
    double dy = 0.0;
};
struct MouseButtonEvent {
    enum class Button : std::uint8_t { Left, Right, Middle, Other };
    Button button = Button::Left;
    bool pressed = true;
};
// Everything else the window reports (resize, close, focus...).
struct OtherWindowEvent {};

using InputEvent = std::variant<KeyEvent, CursorMoved, WheelEvent, MouseButtonEvent, OtherWindowEvent>;

}  // namespace qv::viewer
