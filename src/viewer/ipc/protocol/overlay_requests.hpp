// The members of the raster and vector overlay commands, declared for the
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

#include "viewer/ipc_records/record_decoding.hpp"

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
}  // namespace qv::viewer::ipc::requests
