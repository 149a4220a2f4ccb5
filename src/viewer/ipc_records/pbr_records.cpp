#include "viewer/ipc_records/pbr_records.hpp"

#include <array>

namespace qv::viewer::ipc {

std::span<const MemberDecl<IpcSkyConfig>> IpcSkyConfig::members() {
    using R = IpcSkyConfig;
    static constexpr std::array<MemberDecl<R>, 6> kMembers{{
        optional_member<&R::enabled>("enabled"),
        optional_member<&R::turbidity>("turbidity"),
        optional_member<&R::ground_albedo>("ground_albedo"),
        optional_member<&R::sun_intensity>("sun_intensity"),
        optional_member<&R::aerial_perspective>("aerial_perspective"),
        optional_member<&R::sky_exposure>("sky_exposure"),
    }};
    return kMembers;
}

std::span<const MemberDecl<IpcTonemapConfig>> IpcTonemapConfig::members() {
    using R = IpcTonemapConfig;
    static constexpr std::array<MemberDecl<R>, 5> kMembers{{
        optional_member<&R::operator_name>("operator"),
        optional_member<&R::white_point>("white_point"),
        optional_member<&R::white_balance_enabled>("white_balance_enabled"),
        optional_member<&R::temperature>("temperature"),
        optional_member<&R::tint>("tint"),
    }};
    return kMembers;
}

std::span<const MemberDecl<IpcDofConfig>> IpcDofConfig::members() {
    using R = IpcDofConfig;
    static constexpr std::array<MemberDecl<R>, 7> kMembers{{
        optional_member<&R::enabled>("enabled"),
        optional_member<&R::f_stop>("f_stop"),
        optional_member<&R::focus_distance>("focus_distance"),
        optional_member<&R::focal_length>("focal_length"),
        optional_member<&R::tilt_pitch>("tilt_pitch"),
        optional_member<&R::tilt_yaw>("tilt_yaw"),
        optional_member<&R::quality>("quality"),
    }};
    return kMembers;
}

std::span<const MemberDecl<IpcMotionBlurConfig>> IpcMotionBlurConfig::members() {
    using R = IpcMotionBlurConfig;
    static constexpr std::array<MemberDecl<R>, 7> kMembers{{
        optional_member<&R::enabled>("enabled"),
        optional_member<&R::samples>("samples"),
        optional_member<&R::shutter_open>("shutter_open"),
        optional_member<&R::shutter_close>("shutter_close"),
        optional_member<&R::cam_phi_delta>("cam_phi_delta"),
        optional_member<&R::cam_theta_delta>("cam_theta_delta"),
        optional_member<&R::cam_radius_delta>("cam_radius_delta"),
    }};
    return kMembers;
}

std::span<const MemberDecl<IpcLensEffectsConfig>> IpcLensEffectsConfig::members() {
    using R = IpcLensEffectsConfig;
    static constexpr std::array<MemberDecl<R>, 6> kMembers{{
        optional_member<&R::enabled>("enabled"),
        optional_member<&R::distortion>("distortion"),
        optional_member<&R::chromatic_aberration>("chromatic_aberration"),
        optional_member<&R::vignette_strength>("vignette_strength"),
        optional_member<&R::vignette_radius>("vignette_radius"),
        optional_member<&R::vignette_softness>("vignette_softness"),
    }};
    return kMembers;
}

std::span<const MemberDecl<IpcDenoiseConfig>> IpcDenoiseConfig::members() {
    using R = IpcDenoiseConfig;
    static constexpr std::array<MemberDecl<R>, 4> kMembers{{
        optional_member<&R::enabled>("enabled"),
        optional_member<&R::method>("method"),
        optional_member<&R::iterations>("iterations"),
        optional_member<&R::sigma_color>("sigma_color"),
    }};
    return kMembers;
}

ViewerSkyConfig to_viewer(const IpcSkyConfig& wire) {
    ViewerSkyConfig out;
    take(out.enabled, wire.enabled);
    take(out.turbidity, wire.turbidity);
    take(out.ground_albedo, wire.ground_albedo);
    take(out.sun_intensity, wire.sun_intensity);
    take(out.aerial_perspective, wire.aerial_perspective);
    take(out.sky_exposure, wire.sky_exposure);
    return out;
}

ViewerTonemapConfig to_viewer(const IpcTonemapConfig& wire) {
    ViewerTonemapConfig out;
    take(out.operator_name, wire.operator_name);
    take(out.white_point, wire.white_point);
    take(out.white_balance_enabled, wire.white_balance_enabled);
    take(out.temperature, wire.temperature);
    take(out.tint, wire.tint);
    return out;
}

ViewerDofConfig to_viewer(const IpcDofConfig& wire) {
    ViewerDofConfig out;
    take(out.enabled, wire.enabled);
    take(out.f_stop, wire.f_stop);
    take(out.focus_distance, wire.focus_distance);
    take(out.focal_length, wire.focal_length);
    take(out.tilt_pitch, wire.tilt_pitch);
    take(out.tilt_yaw, wire.tilt_yaw);
    take(out.quality, wire.quality);
    return out;
}

ViewerMotionBlurConfig to_viewer(const IpcMotionBlurConfig& wire) {
    ViewerMotionBlurConfig out;
    take(out.enabled, wire.enabled);
    take(out.samples, wire.samples);
    take(out.shutter_open, wire.shutter_open);
    take(out.shutter_close, wire.shutter_close);
    take(out.cam_phi_delta, wire.cam_phi_delta);
    take(out.cam_theta_delta, wire.cam_theta_delta);
    take(out.cam_radius_delta, wire.cam_radius_delta);
    return out;
}

ViewerLensEffectsConfig to_viewer(const IpcLensEffectsConfig& wire) {
    ViewerLensEffectsConfig out;
    take(out.enabled, wire.enabled);
    take(out.distortion, wire.distortion);
    take(out.chromatic_aberration, wire.chromatic_aberration);
    take(out.vignette_strength, wire.vignette_strength);
    take(out.vignette_radius, wire.vignette_radius);
    take(out.vignette_softness, wire.vignette_softness);
    return out;
}

ViewerDenoiseConfig to_viewer(const IpcDenoiseConfig& wire) {
    ViewerDenoiseConfig out;
    take(out.enabled, wire.enabled);
    take(out.method, wire.method);
    take(out.iterations, wire.iterations);
    take(out.sigma_color, wire.sigma_color);
    return out;
}

}  // namespace qv::viewer::ipc
