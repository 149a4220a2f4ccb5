// Every decoded settings group of one terrain render, in decoding order. The
// core values and the water optics sit beside it in TerrainParams.
#pragma once

#include "terrain/params/detail_settings.hpp"
#include "terrain/params/effect_settings.hpp"
#include "terrain/params/light_settings.hpp"
#include "terrain/params/material_layer_settings.hpp"
#include "terrain/params/postfx_settings.hpp"
#include "terrain/params/probe_settings.hpp"
#include "terrain/params/sampling_settings.hpp"
#include "terrain/params/shadow_settings.hpp"
#include "terrain/params/sky_settings.hpp"
#include "terrain/params/surface_settings.hpp"
#include "terrain/params/vector_overlay_settings.hpp"
#include "terrain/params/volumetrics_settings.hpp"
#include "terrain/params/vt_settings.hpp"

namespace qv::terrain::params {

// Copying copies every group deeply, except the sky's atmosphere tables,
// which are shared.
struct DecodedTerrainSettings {
    LightSettingsNative light;
    TriplanarSettingsNative triplanar;
    PomSettingsNative pom;
    LodSettingsNative lod;
    ClampSettingsNative clamp;
    SamplingSettingsNative sampling;
    ShadowSettingsNative shadows;
    FogSettingsNative fog;
    ReflectionSettingsNative reflection;
    DetailSettingsNative detail;
    HeightAoSettingsNative height_ao;
    SunVisibilitySettingsNative sun_visibility;
    BloomSettingsNative bloom;
    MaterialLayerSettingsNative materials;
    VectorOverlaySettingsNative vector_overlay;
    TonemapSettingsNative tonemap;
    AovSettingsNative aov;
    ScreenSpaceSettingsNative screen_space;
    DofSettingsNative dof;
    MotionBlurSettingsNative motion_blur;
    LensEffectsSettingsNative lens_effects;
    DenoiseSettingsNative denoise;
    VolumetricsSettingsNative volumetrics;
    SkySettingsNative sky;
    ProbeSettingsNative probes;
    ReflectionProbeSettingsNative reflection_probes;
    TerrainVTSettingsNative vt;
};

}  // namespace qv::terrain::params
