// What the scene commands store beyond the lighting and the sky: the fog
// settings (kept clamped; the fog stage reads them), the HUD, the
// captures waiting for the frame, and the pure rules those commands follow
// (where a snapshot lands, what a fog preset sets, the sun of an azimuth and
// elevation).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "viewer/core/fog_params.hpp"

namespace qv::viewer {

struct HudSettings {
    bool enabled = false;
    float opacity = 0.0f;
};

// The capture a command queues for the frame to carry out, in the order the
// commands came.
enum class CaptureKind : std::uint8_t {
    P51Cornell,
    P51Grid,
    P51Sweep,
    P52SsgiCornell,
    P52SsgiTemporal,
    P53SsrGlossy,
    P53SsrThickness,
    P54GiStack,
};

// The sky's settings are the viewer's own (the sky manager's), read by
// the sky stage.
struct SceneSettings {
    FogSettings fog;
    HudSettings hud;
    std::deque<CaptureKind> captures;
};

// The file a snapshot goes to: "snapshot.png" when none is named; a bare
// name beginning with "p5_" goes under "reports/p5/" with ".png" added when
// it lacks it (or is "p5_" alone); every other path is kept as given.
std::string snapshot_destination(const std::optional<std::string>& path);

// The steps, temporal blend and density of fog preset n (0, 1, any other).
struct FogPresetValues {
    std::uint32_t steps;
    float temporal;
    float density;
};
FogPresetValues fog_preset_values(std::uint32_t preset) noexcept;

// value limited to lo .. hi; a NaN takes the lower bound, as settings must
// never hold one.
float limited(float value, float lo, float hi) noexcept;

// The line a queued capture prints.
std::string_view capture_queued_line(CaptureKind kind) noexcept;

}  // namespace qv::viewer
