/*
 * Ties the preset structs to their file form. Each members() table pairs a struct member with its
 * name in the file, and parse_ssr_scene_preset hands the text to the record decoder for
 * SsrScenePreset, whose table leads on to the nested records. The array form is read by position,
 * so a table's order matters as much as its names and has to follow the struct's declaration.
 */
#include "viewer/ssr_scene/scene_preset.hpp"


namespace qv::viewer::ssr_scene {

using ipc_records::defaulted_member;
using ipc_records::MemberDecl;
using ipc_records::required_member;

std::span<const MemberDecl<RenderPreset>> RenderPreset::members() {
    using R = RenderPreset;
    // Static storage keeps the returned span valid after the call. The array's length is written
    // out, so an entry added without raising it does not compile.
    static constexpr std::array<MemberDecl<R>, 2> kMembers{{
        required_member<&R::width>("width"),
        required_member<&R::height>("height"),
    }};
    return kMembers;
}

std::span<const MemberDecl<StripePreset>> StripePreset::members() {
    using R = StripePreset;
    static constexpr std::array<MemberDecl<R>, 5> kMembers{{
        required_member<&R::center_y>("center_y"),
        required_member<&R::half_thickness>("half_thickness"),
        required_member<&R::inner_color>("inner_color"),
        required_member<&R::outer_color>("outer_color"),
        required_member<&R::glow_strength>("glow_strength"),
    }};
    return kMembers;
}

std::span<const MemberDecl<FloorPreset>> FloorPreset::members() {
    using R = FloorPreset;
    static constexpr std::array<MemberDecl<R>, 5> kMembers{{
        required_member<&R::start_y>("start_y"),
        required_member<&R::color_top>("color_top"),
        required_member<&R::color_bottom>("color_bottom"),
        required_member<&R::reflection_strength>("reflection_strength"),
        required_member<&R::reflection_power>("reflection_power"),
    }};
    return kMembers;
}

// The struct's zeros do not stand in for missing values: a sphere given without its radius is a
// fault, not a sphere of radius 0.
std::span<const MemberDecl<SpherePreset>> SpherePreset::members() {
    using R = SpherePreset;
    static constexpr std::array<MemberDecl<R>, 4> kMembers{{
        required_member<&R::offset_x>("offset_x"),
        required_member<&R::center_y>("center_y"),
        required_member<&R::radius>("radius"),
        required_member<&R::roughness>("roughness"),
    }};
    return kMembers;
}

std::span<const MemberDecl<SsrScenePreset>> SsrScenePreset::members() {
    using R = SsrScenePreset;
    // Defaulted entries let a file give only what it changes, while the nested tables use required
    // ones: a "render" with a width but no height is a fault, and leaving "render" out gives 1920
    // x 1080.
    static constexpr std::array<MemberDecl<R>, 15> kMembers{{
        defaulted_member<&R::render>("render"),
        defaulted_member<&R::background_top>("background_top"),
        defaulted_member<&R::background_bottom>("background_bottom"),
        defaulted_member<&R::floor_horizon>("floor_horizon"),
        defaulted_member<&R::env_tint>("env_tint"),
        defaulted_member<&R::light_dir>("light_dir"),
        defaulted_member<&R::light_intensity>("light_intensity"),
        defaulted_member<&R::stripe>("stripe"),
        defaulted_member<&R::floor>("floor"),
        defaulted_member<&R::spheres>("spheres"),
        defaulted_member<&R::camera_distance>("camera_distance"),
        defaulted_member<&R::camera_height>("camera_height"),
        defaulted_member<&R::stripe_count>("stripe_count"),
        defaulted_member<&R::stripe_bright_intensity>("stripe_bright_intensity"),
        defaulted_member<&R::stripe_dark_intensity>("stripe_dark_intensity"),
    }};
    return kMembers;
}

std::vector<SpherePreset> SsrScenePreset::default_spheres() {
    std::vector<SpherePreset> spheres;
    spheres.reserve(9);
    for (int i = 0; i < 9; ++i) {
        // Each value comes from the index rather than from a running sum, so rounding does not
        // build up along the row. Sphere 4 lands at offset 0.5, the centre, with roughness 0.5;
        // sphere 8 at 0.85 with 0.9.
        const float fi = static_cast<float>(i);
        spheres.push_back({0.15f + 0.0875f * fi, 0.63f, 0.11f, 0.1f * (fi + 1.0f)});
    }
    return spheres;
}

Result<SsrScenePreset, std::string> parse_ssr_scene_preset(std::string_view text) {
    return ipc_records::decode_record_stream<SsrScenePreset>(text);
}

}  // namespace qv::viewer::ssr_scene
