// The members of the object-scene, camera, lighting, snapshot, bundle and
// picking commands, declared for the shared record decoder under the request
// alternatives' names. Defaults are the records' initialisers; values are
// taken as sent (the viewer checks dates, poses and sizes when it applies
// them).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "viewer/ipc_records/record_decoding.hpp"

namespace qv::viewer::ipc::requests {

struct LoadObj {
    static constexpr std::string_view kName = "variant IpcRequest::LoadObj";
    std::string path;
    static std::span<const MemberDecl<LoadObj>> members();
};

struct LoadGltf {
    static constexpr std::string_view kName = "variant IpcRequest::LoadGltf";
    std::string path;
    static std::span<const MemberDecl<LoadGltf>> members();
};

struct SetTransform {
    static constexpr std::string_view kName = "variant IpcRequest::SetTransform";
    std::optional<std::array<double, 3>> translation;
    std::optional<std::array<float, 4>> rotation_quat;
    std::optional<std::array<float, 3>> scale;
    static std::span<const MemberDecl<SetTransform>> members();
};

struct CamLookat {
    static constexpr std::string_view kName = "variant IpcRequest::CamLookat";
    std::array<double, 3> eye{};
    std::array<double, 3> target{};
    std::array<float, 3> up{0.0f, 1.0f, 0.0f};
    static std::span<const MemberDecl<CamLookat>> members();
};

struct SetFov {
    static constexpr std::string_view kName = "variant IpcRequest::SetFov";
    float deg = 0.0f;
    static std::span<const MemberDecl<SetFov>> members();
};

struct LitSun {
    static constexpr std::string_view kName = "variant IpcRequest::LitSun";
    float azimuth_deg = 0.0f;
    float elevation_deg = 0.0f;
    static std::span<const MemberDecl<LitSun>> members();
};

struct SetObservation {
    static constexpr std::string_view kName = "variant IpcRequest::SetObservation";
    std::int32_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    double second = 0.0;
    double latitude_deg = 0.0;
    double longitude_deg = 0.0;
    double height_m = 0.0;
    static std::span<const MemberDecl<SetObservation>> members();
};

struct LitIbl {
    static constexpr std::string_view kName = "variant IpcRequest::LitIbl";
    std::string path;
    float intensity = 1.0f;
    static std::span<const MemberDecl<LitIbl>> members();
};

struct SetZScale {
    static constexpr std::string_view kName = "variant IpcRequest::SetZScale";
    float value = 0.0f;
    static std::span<const MemberDecl<SetZScale>> members();
};

struct Snapshot {
    static constexpr std::string_view kName = "variant IpcRequest::Snapshot";
    std::string path;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    static std::span<const MemberDecl<Snapshot>> members();
};

struct SaveBundle {
    static constexpr std::string_view kName = "variant IpcRequest::SaveBundle";
    std::string path;
    std::optional<std::string> name;
    static std::span<const MemberDecl<SaveBundle>> members();
};

struct LoadBundle {
    static constexpr std::string_view kName = "variant IpcRequest::LoadBundle";
    std::string path;
    static std::span<const MemberDecl<LoadBundle>> members();
};

struct PickAt {
    static constexpr std::string_view kName = "variant IpcRequest::PickAt";
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    bool shift = false;
    bool ctrl = false;
    static std::span<const MemberDecl<PickAt>> members();
};

struct SetLassoMode {
    static constexpr std::string_view kName = "variant IpcRequest::SetLassoMode";
    bool enabled = false;
    static std::span<const MemberDecl<SetLassoMode>> members();
};

}  // namespace qv::viewer::ipc::requests
