// The decoders of the terrain settings groups, each reading its attributes
// from the Python settings object (or one of its sub-objects) in its fixed
// order and stopping at the first failure, which it raises: a ValueError
// with the native check's message, or the interpreter's own exception where
// a missing attribute or a wrong type passes unchanged.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "terrain/params/core_settings.hpp"
#include "terrain/params/decoded_settings.hpp"
#include "terrain/params/water_optics.hpp"

namespace qv::py::terrain {

namespace pyb = pybind11;
namespace tp = qv::terrain::params;

struct CoreDecoding {
    tp::CoreSettings core;
    std::optional<std::string> vidovez_frame_json;
};

// From the settings object itself.
CoreDecoding parse_core_params(const pyb::handle& params);
tp::WaterOpticsSettingsNative parse_water_optics(const pyb::handle& params);

// From the sub-objects params.light, .triplanar, .pom, .lod, .clamp,
// .sampling and .shadows.
tp::LightSettingsNative parse_light_settings(const pyb::handle& light);
tp::TriplanarSettingsNative parse_triplanar_settings(const pyb::handle& triplanar);
tp::PomSettingsNative parse_pom_settings(const pyb::handle& pom);
tp::LodSettingsNative parse_lod_settings(const pyb::handle& lod);
tp::ClampSettingsNative parse_clamp_settings(const pyb::handle& clamp);
tp::SamplingSettingsNative parse_sampling_settings(const pyb::handle& sampling);
tp::ShadowSettingsNative parse_shadow_settings(const pyb::handle& shadows);

// From the settings object; only the detail and sky decoders can fail.
tp::FogSettingsNative parse_fog_settings(const pyb::handle& params);
tp::ReflectionSettingsNative parse_reflection_settings(const pyb::handle& params);
tp::DetailSettingsNative parse_detail_settings(const pyb::handle& params);
tp::HeightAoSettingsNative parse_height_ao_settings(const pyb::handle& params);
tp::SunVisibilitySettingsNative parse_sun_visibility_settings(const pyb::handle& params);
tp::BloomSettingsNative parse_bloom_settings(const pyb::handle& params);
tp::MaterialLayerSettingsNative parse_material_layer_settings(const pyb::handle& params);
tp::VectorOverlaySettingsNative parse_vector_overlay_settings(const pyb::handle& params);
tp::TonemapSettingsNative parse_tonemap_settings(const pyb::handle& params);
tp::AovSettingsNative parse_aov_settings(const pyb::handle& params);
tp::ScreenSpaceSettingsNative parse_screen_space_settings(const pyb::handle& params);
tp::DofSettingsNative parse_dof_settings(const pyb::handle& params);
tp::MotionBlurSettingsNative parse_motion_blur_settings(const pyb::handle& params);
tp::LensEffectsSettingsNative parse_lens_effects_settings(const pyb::handle& params);
tp::DenoiseSettingsNative parse_denoise_settings(const pyb::handle& params);
tp::VolumetricsSettingsNative parse_volumetrics_settings(const pyb::handle& params);
tp::SkySettingsNative parse_sky_settings(const pyb::handle& params);
tp::ProbeSettingsNative parse_probe_settings(const pyb::handle& params);
tp::ReflectionProbeSettingsNative parse_reflection_probe_settings(const pyb::handle& params);
tp::TerrainVTSettingsNative parse_vt_settings(const pyb::handle& params);

}  // namespace qv::py::terrain
