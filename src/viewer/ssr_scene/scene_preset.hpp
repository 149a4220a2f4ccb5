// The reflection test scene as a preset: a painted backdrop, a row of
// spheres of rising roughness and an environment of vertical bands, with
// the render size, light and floor-reflection values the reflection
// analyses read. Every member has a built-in default; the nested records
// are all or nothing. The file form is one JSON value, an object by member
// name or an array in declaration order, read by the engine's record
// decoder, so its fault texts are those of every other record.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/result.hpp"
#include "viewer/ipc_records/record_decoding.hpp"

namespace qv::viewer::ssr_scene {

using Rgb = std::array<float, 3>;

struct RenderPreset {
    std::uint32_t width = 1920;
    std::uint32_t height = 1080;
    bool operator==(const RenderPreset&) const = default;
    static constexpr std::string_view kName = "RenderPreset";
    static std::span<const ipc_records::MemberDecl<RenderPreset>> members();
};

// The glowing horizontal stripe of the backdrop picture; rows are fractions
// of the picture's height from its top.
struct StripePreset {
    float center_y = 0.68f;
    float half_thickness = 0.02f;
    Rgb inner_color{1.0f, 1.0f, 0.95f};
    Rgb outer_color{1.0f, 0.8f, 0.25f};
    float glow_strength = 1.5f;
    bool operator==(const StripePreset&) const = default;
    static constexpr std::string_view kName = "StripePreset";
    static std::span<const ipc_records::MemberDecl<StripePreset>> members();
};

// The floor of the backdrop picture: its colour at the horizon and at the
// bottom row (the start row and reflection values serve the analyses).
struct FloorPreset {
    float start_y = 0.63f;
    Rgb color_top{0.16f, 0.15f, 0.13f};
    Rgb color_bottom{0.08f, 0.08f, 0.07f};
    float reflection_strength = 0.2f;
    float reflection_power = 3.0f;
    bool operator==(const FloorPreset&) const = default;
    static constexpr std::string_view kName = "FloorPreset";
    static std::span<const ipc_records::MemberDecl<FloorPreset>> members();
};

// One sphere of the row: offset_x 0.5 is the centre of the row.
struct SpherePreset {
    float offset_x = 0.0f;
    float center_y = 0.0f;
    float radius = 0.0f;
    float roughness = 0.0f;
    bool operator==(const SpherePreset&) const = default;
    static constexpr std::string_view kName = "SpherePreset";
    static std::span<const ipc_records::MemberDecl<SpherePreset>> members();
};

struct SsrScenePreset {
    // Nine spheres of radius 0.11 at height 0.63; sphere i at offset
    // 0.15 + 0.0875 i with roughness 0.1 (i + 1), in single precision.
    static std::vector<SpherePreset> default_spheres();

    RenderPreset render;
    Rgb background_top{0.04f, 0.07f, 0.12f};
    Rgb background_bottom{0.24f, 0.42f, 0.62f};
    float floor_horizon = 0.58f;
    Rgb env_tint{0.28f, 0.38f, 0.55f};
    Rgb light_dir{-0.3f, 0.6f, 0.74f};
    float light_intensity = 1.0f;
    StripePreset stripe;
    FloorPreset floor;
    std::vector<SpherePreset> spheres = default_spheres();
    float camera_distance = 3.0f;
    float camera_height = 1.0f;
    std::uint32_t stripe_count = 8;
    float stripe_bright_intensity = 0.9f;
    float stripe_dark_intensity = 0.1f;

    bool operator==(const SsrScenePreset&) const = default;
    static constexpr std::string_view kName = "SsrScenePreset";
    static std::span<const ipc_records::MemberDecl<SsrScenePreset>> members();

    // The preset of the file at `path`, or the whole default one, with the
    // line "[P5] Falling back to default SSR scene (<path>); reason: <why>"
    // on standard error, when the file cannot be read (only a regular file
    // is, and only up to a bound) or does not decode. Never fails.
    static SsrScenePreset load_or_default(const std::string& path);
};

// The preset a JSON text describes, read in one pass: every fault, of the
// syntax or of a member, with the line and column where it was found.
Result<SsrScenePreset, std::string> parse_ssr_scene_preset(std::string_view text);

// Where the viewer's reflection scene reads its preset, under the working
// directory.
inline constexpr std::string_view kSsrScenePresetPath = "assets/p5/p5_ssr_scene.json";

}  // namespace qv::viewer::ssr_scene
