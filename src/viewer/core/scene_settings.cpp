/*
 * Pure rules behind the scene commands: each function works from its arguments alone and returns a
 * value, changing no settings and touching no file, so storing, writing or printing the result is
 * left to the caller.
 */
#include "viewer/core/scene_settings.hpp"

#include <filesystem>

#include "foundation/util/float_bounds.hpp"
#include "viewer/core/setting_limits.hpp"

namespace qv::viewer {

std::string snapshot_destination(const std::optional<std::string>& path) {
    std::string name = path.value_or("snapshot.png");
    // Both separators count on every platform, so "out\p5_a" is a path and comes back untouched.
    const bool bare = name.find('/') == std::string::npos && name.find('\\') == std::string::npos;
    if (!bare || name.size() < 3 || name.compare(0, 3, "p5_") != 0) return name;
    // The suffix test is case-sensitive: "p5_a.PNG" ends up as "reports/p5/p5_a.PNG.png".
    const bool has_png = name.size() >= 4 && name.compare(name.size() - 4, 4, ".png") == 0;
    if (name == "p5_" || !has_png) name += ".png";
    // The name is a single component, so joining it is plain concatenation;
    // going through the path type keeps the separator the platform uses.
    const std::filesystem::path joined = std::filesystem::path("reports") / "p5" / name;
    // generic_string gives forward slashes on every platform: "p5_ao" becomes
    // "reports/p5/p5_ao.png".
    return joined.generic_string();
}

FogPresetValues fog_preset_values(std::uint32_t preset) noexcept {
    switch (preset) {
        case 0: return {32, 0.7f, 0.02f};
        case 1: return {64, 0.6f, 0.04f};
        // Numbers from 2 up are not refused; they all get this last row.
        default: return {96, 0.5f, 0.06f};
    }
}

float limited(float value, float lo, float hi) noexcept { return held_to(value, lo, hi); }

std::string_view capture_queued_line(CaptureKind kind) noexcept {
    switch (kind) {
        case CaptureKind::P51Cornell: return "[P5.1] capture: Cornell OFF/ON split queued";
        case CaptureKind::P51Grid: return "[P5.1] capture: AO buffers grid queued";
        case CaptureKind::P51Sweep: return "[P5.1] capture: AO parameter sweep queued";
        case CaptureKind::P52SsgiCornell: return "[P5.2] capture: SSGI Cornell split queued";
        case CaptureKind::P52SsgiTemporal: return "[P5.2] capture: SSGI temporal compare queued";
        case CaptureKind::P53SsrGlossy: return "[P5.3] capture: SSR glossy spheres queued";
        case CaptureKind::P53SsrThickness: return "[P5.3] capture: SSR thickness ablation queued";
        case CaptureKind::P54GiStack: return "[P5.4] capture: GI stack ablation queued";
    }
    // Every enumerator returns above, so only a value cast from outside the enum gets the empty
    // line.
    return "";
}

}  // namespace qv::viewer
