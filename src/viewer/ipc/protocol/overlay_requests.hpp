// The members of the raster and vector overlay and point-cloud commands, declared for the
// shared record decoder. A record's name is the request alternative's, as the
// array-form length texts show it. Optional members may be left off the end
// of the array form.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/commands/config_records.hpp"
#include "viewer/ipc_records/record_decoding.hpp"
#include "viewer/ipc_records/vector_vertices.hpp"

namespace qv::viewer::ipc::requests {

struct LoadOverlay {
    static constexpr std::string_view kName = "variant IpcRequest::LoadOverlay";
    std::string name;
    std::string path;
    std::optional<std::array<float, 4>> extent;
    std::optional<float> opacity;
    std::optional<std::int32_t> z_order;
    static std::span<const MemberDecl<LoadOverlay>> members();
};

struct RemoveOverlay {
    static constexpr std::string_view kName = "variant IpcRequest::RemoveOverlay";
    std::uint32_t id = 0;
    static std::span<const MemberDecl<RemoveOverlay>> members();
};

struct SetOverlayVisible {
    static constexpr std::string_view kName = "variant IpcRequest::SetOverlayVisible";
    std::uint32_t id = 0;
    bool visible = false;
    static std::span<const MemberDecl<SetOverlayVisible>> members();
};

struct SetOverlayOpacity {
    static constexpr std::string_view kName = "variant IpcRequest::SetOverlayOpacity";
    std::uint32_t id = 0;
    float opacity = 0.0f;
    static std::span<const MemberDecl<SetOverlayOpacity>> members();
};

struct SetGlobalOverlayOpacity {
    static constexpr std::string_view kName = "variant IpcRequest::SetGlobalOverlayOpacity";
    float opacity = 0.0f;
    static std::span<const MemberDecl<SetGlobalOverlayOpacity>> members();
};

struct SetOverlaysEnabled {
    static constexpr std::string_view kName = "variant IpcRequest::SetOverlaysEnabled";
    bool enabled = false;
    static std::span<const MemberDecl<SetOverlaysEnabled>> members();
};

struct SetOverlaySolid {
    static constexpr std::string_view kName = "variant IpcRequest::SetOverlaySolid";
    bool solid = false;
    static std::span<const MemberDecl<SetOverlaySolid>> members();
};

struct SetOverlayPreserveColors {
    static constexpr std::string_view kName = "variant IpcRequest::SetOverlayPreserveColors";
    bool preserve_colors = false;
    static std::span<const MemberDecl<SetOverlayPreserveColors>> members();
};

struct RemoveVectorOverlay {
    static constexpr std::string_view kName = "variant IpcRequest::RemoveVectorOverlay";
    std::uint32_t id = 0;
    static std::span<const MemberDecl<RemoveVectorOverlay>> members();
};

struct SetVectorOverlayVisible {
    static constexpr std::string_view kName = "variant IpcRequest::SetVectorOverlayVisible";
    std::uint32_t id = 0;
    bool visible = false;
    static std::span<const MemberDecl<SetVectorOverlayVisible>> members();
};

struct SetVectorOverlayOpacity {
    static constexpr std::string_view kName = "variant IpcRequest::SetVectorOverlayOpacity";
    std::uint32_t id = 0;
    float opacity = 0.0f;
    static std::span<const MemberDecl<SetVectorOverlayOpacity>> members();
};

struct SetVectorOverlaysEnabled {
    static constexpr std::string_view kName = "variant IpcRequest::SetVectorOverlaysEnabled";
    bool enabled = false;
    static std::span<const MemberDecl<SetVectorOverlaysEnabled>> members();
};

struct SetGlobalVectorOverlayOpacity {
    static constexpr std::string_view kName = "variant IpcRequest::SetGlobalVectorOverlayOpacity";
    float opacity = 0.0f;
    static std::span<const MemberDecl<SetGlobalVectorOverlayOpacity>> members();
};

// The id may be null but, in the array form, not left out: the list of
// vertices and indices follows it.
struct AddVectorOverlay {
    static constexpr std::string_view kName = "variant IpcRequest::AddVectorOverlay";
    std::optional<std::uint32_t> id;
    std::string name;
    std::vector<ViewerVectorVertex> vertices;
    std::vector<std::uint32_t> indices;
    std::string primitive = "triangles";  // any text; the viewer matches it
    bool drape = false;
    float drape_offset = 0.5f;
    float opacity = 1.0f;
    float depth_bias = 0.1f;
    float line_width = 2.0f;
    float point_size = 5.0f;
    std::int32_t z_order = 0;
    static std::span<const MemberDecl<AddVectorOverlay>> members();
};

struct LoadPointCloud {
    static constexpr std::string_view kName = "variant IpcRequest::LoadPointCloud";
    std::string path;
    float point_size = 5.0f;
    std::uint64_t max_points = 5'000'000;
    std::optional<std::string> color_mode;
    static std::span<const MemberDecl<LoadPointCloud>> members();
};

struct SetPointCloudParams {
    static constexpr std::string_view kName = "variant IpcRequest::SetPointCloudParams";
    std::optional<float> point_size;
    std::optional<bool> visible;
    std::optional<std::string> color_mode;
    std::optional<float> phi;
    std::optional<float> theta;
    std::optional<float> radius;
    static std::span<const MemberDecl<SetPointCloudParams>> members();
};

}  // namespace qv::viewer::ipc::requests
