// The members of the label commands (point, line and curved labels, callouts,
// the glyph atlas and the label manager's settings), declared for the shared
// record decoder under the request alternatives' names. Optional members stay
// unset: the label manager applies its own defaults, so only the curved
// label's centring has one here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/ipc_records/record_decoding.hpp"

namespace qv::viewer::ipc::requests {

struct AddLabel {
    static constexpr std::string_view kName = "variant IpcRequest::AddLabel";
    std::optional<std::uint64_t> id;
    std::string text;
    std::array<double, 3> world_pos{};
    std::optional<float> size;
    std::optional<std::array<float, 4>> color;
    std::optional<std::array<float, 4>> halo_color;
    std::optional<float> halo_width;
    std::optional<std::int32_t> priority;
    std::optional<float> min_zoom;
    std::optional<float> max_zoom;
    std::optional<std::array<float, 2>> offset;
    std::optional<float> rotation;
    std::optional<bool> underline;
    std::optional<bool> small_caps;
    std::optional<bool> leader;
    std::optional<float> horizon_fade_angle;
    static std::span<const MemberDecl<AddLabel>> members();
};

struct AddLineLabel {
    static constexpr std::string_view kName = "variant IpcRequest::AddLineLabel";
    std::optional<std::uint64_t> id;
    std::string text;
    std::vector<std::array<double, 3>> polyline;
    std::optional<float> size;
    std::optional<std::array<float, 4>> color;
    std::optional<std::array<float, 4>> halo_color;
    std::optional<float> halo_width;
    std::optional<std::int32_t> priority;
    std::optional<std::string> placement;
    std::optional<float> repeat_distance;
    std::optional<float> min_zoom;
    std::optional<float> max_zoom;
    static std::span<const MemberDecl<AddLineLabel>> members();
};

struct RemoveLabel {
    static constexpr std::string_view kName = "variant IpcRequest::RemoveLabel";
    std::uint64_t id = 0;
    static std::span<const MemberDecl<RemoveLabel>> members();
};

struct SetLabelsEnabled {
    static constexpr std::string_view kName = "variant IpcRequest::SetLabelsEnabled";
    bool enabled = false;
    static std::span<const MemberDecl<SetLabelsEnabled>> members();
};

struct LoadLabelAtlas {
    static constexpr std::string_view kName = "variant IpcRequest::LoadLabelAtlas";
    std::string atlas_png_path;
    std::string metrics_json_path;
    static std::span<const MemberDecl<LoadLabelAtlas>> members();
};

struct SetLabelZoom {
    static constexpr std::string_view kName = "variant IpcRequest::SetLabelZoom";
    float zoom = 0.0f;
    static std::span<const MemberDecl<SetLabelZoom>> members();
};

struct SetMaxVisibleLabels {
    static constexpr std::string_view kName = "variant IpcRequest::SetMaxVisibleLabels";
    std::uint64_t max = 0;  // a "usize" on the wire
    static std::span<const MemberDecl<SetMaxVisibleLabels>> members();
};

struct AddCurvedLabel {
    static constexpr std::string_view kName = "variant IpcRequest::AddCurvedLabel";
    std::optional<std::uint64_t> id;
    std::string text;
    std::vector<std::array<double, 3>> polyline;
    std::optional<float> size;
    std::optional<std::array<float, 4>> color;
    std::optional<std::array<float, 4>> halo_color;
    std::optional<float> halo_width;
    std::optional<std::int32_t> priority;
    std::optional<float> tracking;
    bool center_on_path = true;
    static std::span<const MemberDecl<AddCurvedLabel>> members();
};

struct AddCallout {
    static constexpr std::string_view kName = "variant IpcRequest::AddCallout";
    std::optional<std::uint64_t> id;
    std::string text;
    std::array<double, 3> anchor{};
    std::optional<std::array<float, 2>> offset;
    std::optional<std::array<float, 4>> background_color;
    std::optional<std::array<float, 4>> border_color;
    std::optional<float> border_width;
    std::optional<float> corner_radius;
    std::optional<float> padding;
    std::optional<float> text_size;
    std::optional<std::array<float, 4>> text_color;
    static std::span<const MemberDecl<AddCallout>> members();
};

struct RemoveCallout {
    static constexpr std::string_view kName = "variant IpcRequest::RemoveCallout";
    std::uint64_t id = 0;
    static std::span<const MemberDecl<RemoveCallout>> members();
};

struct SetLabelTypography {
    static constexpr std::string_view kName = "variant IpcRequest::SetLabelTypography";
    std::optional<float> tracking;
    std::optional<bool> kerning;
    std::optional<float> line_height;
    std::optional<float> word_spacing;
    static std::span<const MemberDecl<SetLabelTypography>> members();
};

struct SetDeclutterAlgorithm {
    static constexpr std::string_view kName = "variant IpcRequest::SetDeclutterAlgorithm";
    std::string algorithm;
    std::optional<std::uint64_t> seed;
    std::optional<std::uint64_t> max_iterations;  // a "usize" on the wire
    static std::span<const MemberDecl<SetDeclutterAlgorithm>> members();
};

}  // namespace qv::viewer::ipc::requests
