#include "viewer/ipc_records/pbr_records.hpp"

#include <array>

namespace qv::viewer::ipc {

#define QV_WIRE_TABLES
#include "viewer/ipc_records/pbr_records.inc"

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
