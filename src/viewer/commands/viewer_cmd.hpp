// The one command type of the interactive viewer: every console line, start-up
// text and remote request ends as one of these values. The alternatives stand
// in the order the command set declares them, so `index()` is a command's
// position; each carries its fields as plain owned values so a command can be
// built on one thread and applied on the window thread.
//
// Each command names itself (`kName`), says how its diagnostic form lays out
// its fields (`kLayout`) and lists them in declaration order (`each_field`),
// which is all the diagnostic form needs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "viewer/commands/config_records.hpp"
#include "viewer/commands/field_layout.hpp"
#include "viewer/commands/gi_viz_mode.hpp"
#include "viewer/commands/scene_review_records.hpp"

namespace qv::viewer {

namespace cmd {

struct GiToggle {
    std::string effect;
    bool on = false;
    static constexpr std::string_view kName = "GiToggle";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("effect", effect);
        visit("on", on);
    }
};

struct SetGiSeed {
    std::uint32_t seed = 0;
    static constexpr std::string_view kName = "SetGiSeed";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("seed", seed);
    }
};

struct Snapshot {
    std::optional<std::string> path;
    static constexpr std::string_view kName = "Snapshot";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("path", path);
    }
};

struct DumpGbuffer {
    static constexpr std::string_view kName = "DumpGbuffer";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct Quit {
    static constexpr std::string_view kName = "Quit";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct SaveBundle {
    std::string path;
    std::optional<std::string> name;
    static constexpr std::string_view kName = "SaveBundle";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("path", path);
        visit("name", name);
    }
};

struct LoadBundle {
    std::string path;
    static constexpr std::string_view kName = "LoadBundle";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("path", path);
    }
};

struct LoadObj {
    std::string path;
    static constexpr std::string_view kName = "LoadObj";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("path", path);
    }
};

struct LoadGltf {
    std::string path;
    static constexpr std::string_view kName = "LoadGltf";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("path", path);
    }
};

struct SetViz {
    std::string mode;
    static constexpr std::string_view kName = "SetViz";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("mode", mode);
    }
};

struct SetGiViz {
    GiVizMode mode = GiVizMode::None;
    static constexpr std::string_view kName = "SetGiViz";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("mode", mode);
    }
};

struct QueryGiViz {
    static constexpr std::string_view kName = "QueryGiViz";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct LoadSsrPreset {
    static constexpr std::string_view kName = "LoadSsrPreset";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct LoadIbl {
    std::string path;
    static constexpr std::string_view kName = "LoadIbl";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("path", path);
    }
};

struct IblToggle {
    bool on = false;
    static constexpr std::string_view kName = "IblToggle";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("on", on);
    }
};

struct IblIntensity {
    float intensity = 0.0f;
    static constexpr std::string_view kName = "IblIntensity";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("intensity", intensity);
    }
};

struct IblRotate {
    float degrees = 0.0f;
    static constexpr std::string_view kName = "IblRotate";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("degrees", degrees);
    }
};

struct IblCache {
    std::optional<std::string> directory;
    static constexpr std::string_view kName = "IblCache";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("directory", directory);
    }
};

struct IblRes {
    std::uint32_t resolution = 0;
    static constexpr std::string_view kName = "IblRes";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("resolution", resolution);
    }
};

struct SetSsaoRadius {
    float value = 0.0f;
    static constexpr std::string_view kName = "SetSsaoRadius";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct SetSsaoIntensity {
    float value = 0.0f;
    static constexpr std::string_view kName = "SetSsaoIntensity";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct SetSsaoBias {
    float value = 0.0f;
    static constexpr std::string_view kName = "SetSsaoBias";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct SetSsgiSteps {
    std::uint32_t value = 0;
    static constexpr std::string_view kName = "SetSsgiSteps";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct SetSsgiRadius {
    float value = 0.0f;
    static constexpr std::string_view kName = "SetSsgiRadius";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct SetSsrMaxSteps {
    std::uint32_t value = 0;
    static constexpr std::string_view kName = "SetSsrMaxSteps";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct SetSsrThickness {
    float value = 0.0f;
    static constexpr std::string_view kName = "SetSsrThickness";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct SetSsgiHalf {
    bool value = false;
    static constexpr std::string_view kName = "SetSsgiHalf";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct SetSsgiTemporalAlpha {
    float value = 0.0f;
    static constexpr std::string_view kName = "SetSsgiTemporalAlpha";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct SetSsgiTemporalEnabled {
    bool value = false;
    static constexpr std::string_view kName = "SetSsgiTemporalEnabled";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct SetAoTemporalAlpha {
    float value = 0.0f;
    static constexpr std::string_view kName = "SetAoTemporalAlpha";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct SetSsaoSamples {
    std::uint32_t value = 0;
    static constexpr std::string_view kName = "SetSsaoSamples";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct SetSsaoDirections {
    std::uint32_t value = 0;
    static constexpr std::string_view kName = "SetSsaoDirections";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct SetSsaoTemporalAlpha {
    float value = 0.0f;
    static constexpr std::string_view kName = "SetSsaoTemporalAlpha";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct SetSsaoTemporalEnabled {
    bool value = false;
    static constexpr std::string_view kName = "SetSsaoTemporalEnabled";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct SetSsaoTechnique {
    std::uint32_t value = 0;
    static constexpr std::string_view kName = "SetSsaoTechnique";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct SetVizDepthMax {
    float value = 0.0f;
    static constexpr std::string_view kName = "SetVizDepthMax";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct SetFov {
    float value = 0.0f;
    static constexpr std::string_view kName = "SetFov";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct SetCamLookAt {
    std::array<double, 3> eye{};
    std::array<double, 3> target{};
    std::array<float, 3> up{};
    static constexpr std::string_view kName = "SetCamLookAt";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("eye", eye);
        visit("target", target);
        visit("up", up);
    }
};

struct SetSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    static constexpr std::string_view kName = "SetSize";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("width", width);
        visit("height", height);
    }
};

struct SetSsaoComposite {
    bool value = false;
    static constexpr std::string_view kName = "SetSsaoComposite";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct SetSsaoCompositeMul {
    float value = 0.0f;
    static constexpr std::string_view kName = "SetSsaoCompositeMul";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct SetAoBlur {
    bool value = false;
    static constexpr std::string_view kName = "SetAoBlur";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct QuerySsaoRadius {
    static constexpr std::string_view kName = "QuerySsaoRadius";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct QuerySsaoIntensity {
    static constexpr std::string_view kName = "QuerySsaoIntensity";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct QuerySsaoBias {
    static constexpr std::string_view kName = "QuerySsaoBias";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct QuerySsaoSamples {
    static constexpr std::string_view kName = "QuerySsaoSamples";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct QuerySsaoDirections {
    static constexpr std::string_view kName = "QuerySsaoDirections";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct QuerySsaoTemporalAlpha {
    static constexpr std::string_view kName = "QuerySsaoTemporalAlpha";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct QuerySsaoTemporalEnabled {
    static constexpr std::string_view kName = "QuerySsaoTemporalEnabled";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct QuerySsaoBlur {
    static constexpr std::string_view kName = "QuerySsaoBlur";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct QuerySsaoComposite {
    static constexpr std::string_view kName = "QuerySsaoComposite";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct QuerySsaoMul {
    static constexpr std::string_view kName = "QuerySsaoMul";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct QuerySsaoTechnique {
    static constexpr std::string_view kName = "QuerySsaoTechnique";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct QuerySsgiSteps {
    static constexpr std::string_view kName = "QuerySsgiSteps";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct QuerySsgiRadius {
    static constexpr std::string_view kName = "QuerySsgiRadius";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct QuerySsgiHalf {
    static constexpr std::string_view kName = "QuerySsgiHalf";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct QuerySsgiTemporalAlpha {
    static constexpr std::string_view kName = "QuerySsgiTemporalAlpha";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct QuerySsgiTemporalEnabled {
    static constexpr std::string_view kName = "QuerySsgiTemporalEnabled";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct QuerySsgiEdges {
    static constexpr std::string_view kName = "QuerySsgiEdges";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct QuerySsgiUpsampleSigmaDepth {
    static constexpr std::string_view kName = "QuerySsgiUpsampleSigmaDepth";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct QuerySsgiUpsampleSigmaNormal {
    static constexpr std::string_view kName = "QuerySsgiUpsampleSigmaNormal";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct QuerySsrEnable {
    static constexpr std::string_view kName = "QuerySsrEnable";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct QuerySsrMaxSteps {
    static constexpr std::string_view kName = "QuerySsrMaxSteps";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct QuerySsrThickness {
    static constexpr std::string_view kName = "QuerySsrThickness";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct QueryGiAoWeight {
    static constexpr std::string_view kName = "QueryGiAoWeight";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct QueryGiSsgiWeight {
    static constexpr std::string_view kName = "QueryGiSsgiWeight";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct QueryGiSsrWeight {
    static constexpr std::string_view kName = "QueryGiSsrWeight";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct SetSsgiEdges {
    bool value = false;
    static constexpr std::string_view kName = "SetSsgiEdges";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct SetSsgiUpsampleSigmaDepth {
    float value = 0.0f;
    static constexpr std::string_view kName = "SetSsgiUpsampleSigmaDepth";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct SetSsgiUpsampleSigmaNormal {
    float value = 0.0f;
    static constexpr std::string_view kName = "SetSsgiUpsampleSigmaNormal";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct SetGiAoWeight {
    float value = 0.0f;
    static constexpr std::string_view kName = "SetGiAoWeight";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct SetGiSsgiWeight {
    float value = 0.0f;
    static constexpr std::string_view kName = "SetGiSsgiWeight";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct SetGiSsrWeight {
    float value = 0.0f;
    static constexpr std::string_view kName = "SetGiSsrWeight";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct SetLitSun {
    float value = 0.0f;
    static constexpr std::string_view kName = "SetLitSun";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct SetLitIbl {
    float value = 0.0f;
    static constexpr std::string_view kName = "SetLitIbl";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct SetLitBrdf {
    std::uint32_t value = 0;
    static constexpr std::string_view kName = "SetLitBrdf";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct SetLitRough {
    float value = 0.0f;
    static constexpr std::string_view kName = "SetLitRough";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct SetLitDebug {
    std::uint32_t value = 0;
    static constexpr std::string_view kName = "SetLitDebug";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct SkyToggle {
    bool value = false;
    static constexpr std::string_view kName = "SkyToggle";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct SkySetModel {
    std::uint32_t value = 0;
    static constexpr std::string_view kName = "SkySetModel";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct SkySetTurbidity {
    float value = 0.0f;
    static constexpr std::string_view kName = "SkySetTurbidity";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct SkySetGround {
    float value = 0.0f;
    static constexpr std::string_view kName = "SkySetGround";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct SkySetExposure {
    float value = 0.0f;
    static constexpr std::string_view kName = "SkySetExposure";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct SkySetSunIntensity {
    float value = 0.0f;
    static constexpr std::string_view kName = "SkySetSunIntensity";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct FogToggle {
    bool value = false;
    static constexpr std::string_view kName = "FogToggle";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct FogSetDensity {
    float value = 0.0f;
    static constexpr std::string_view kName = "FogSetDensity";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct FogSetG {
    float value = 0.0f;
    static constexpr std::string_view kName = "FogSetG";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct FogSetSteps {
    std::uint32_t value = 0;
    static constexpr std::string_view kName = "FogSetSteps";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct FogSetShadow {
    bool value = false;
    static constexpr std::string_view kName = "FogSetShadow";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct FogSetTemporal {
    float value = 0.0f;
    static constexpr std::string_view kName = "FogSetTemporal";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct SetFogMode {
    std::uint32_t value = 0;
    static constexpr std::string_view kName = "SetFogMode";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct FogPreset {
    std::uint32_t value = 0;
    static constexpr std::string_view kName = "FogPreset";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct FogHalf {
    bool value = false;
    static constexpr std::string_view kName = "FogHalf";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct FogEdges {
    bool value = false;
    static constexpr std::string_view kName = "FogEdges";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct FogUpsigma {
    float value = 0.0f;
    static constexpr std::string_view kName = "FogUpsigma";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct HudToggle {
    bool value = false;
    static constexpr std::string_view kName = "HudToggle";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct CaptureP51Cornell {
    static constexpr std::string_view kName = "CaptureP51Cornell";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct CaptureP51Grid {
    static constexpr std::string_view kName = "CaptureP51Grid";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct CaptureP51Sweep {
    static constexpr std::string_view kName = "CaptureP51Sweep";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct CaptureP52SsgiCornell {
    static constexpr std::string_view kName = "CaptureP52SsgiCornell";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct CaptureP52SsgiTemporal {
    static constexpr std::string_view kName = "CaptureP52SsgiTemporal";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct CaptureP53SsrGlossy {
    static constexpr std::string_view kName = "CaptureP53SsrGlossy";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct CaptureP53SsrThickness {
    static constexpr std::string_view kName = "CaptureP53SsrThickness";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct CaptureP54GiStack {
    static constexpr std::string_view kName = "CaptureP54GiStack";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct QueryGiSeed {
    static constexpr std::string_view kName = "QueryGiSeed";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct GiStatus {
    static constexpr std::string_view kName = "GiStatus";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct SetSunDirection {
    float azimuth_deg = 0.0f;
    float elevation_deg = 0.0f;
    static constexpr std::string_view kName = "SetSunDirection";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("azimuth_deg", azimuth_deg);
        visit("elevation_deg", elevation_deg);
    }
};

struct SetObservation {
    std::int32_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    double second = 0.0;
    double latitude_deg = 0.0;
    double longitude_deg = 0.0;
    double height_m = 0.0;
    static constexpr std::string_view kName = "SetObservation";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("year", year);
        visit("month", month);
        visit("day", day);
        visit("hour", hour);
        visit("minute", minute);
        visit("second", second);
        visit("latitude_deg", latitude_deg);
        visit("longitude_deg", longitude_deg);
        visit("height_m", height_m);
    }
};

struct SetIbl {
    std::string path;
    float intensity = 0.0f;
    static constexpr std::string_view kName = "SetIbl";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("path", path);
        visit("intensity", intensity);
    }
};

struct SetZScale {
    float value = 0.0f;
    static constexpr std::string_view kName = "SetZScale";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("value", value);
    }
};

struct SnapshotWithSize {
    std::string path;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    static constexpr std::string_view kName = "SnapshotWithSize";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("path", path);
        visit("width", width);
        visit("height", height);
    }
};

struct SetTransform {
    std::optional<std::array<double, 3>> translation;
    std::optional<std::array<float, 4>> rotation_quat;
    std::optional<std::array<float, 3>> scale;
    static constexpr std::string_view kName = "SetTransform";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("translation", translation);
        visit("rotation_quat", rotation_quat);
        visit("scale", scale);
    }
};

struct LoadTerrain {
    std::string path;
    static constexpr std::string_view kName = "LoadTerrain";
    static constexpr FieldLayout kLayout = FieldLayout::Positional;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("path", path);
    }
};

struct SetTerrainCamera {
    float phi_deg = 0.0f;
    float theta_deg = 0.0f;
    float radius = 0.0f;
    float fov_deg = 0.0f;
    std::optional<std::array<double, 3>> target;
    static constexpr std::string_view kName = "SetTerrainCamera";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("phi_deg", phi_deg);
        visit("theta_deg", theta_deg);
        visit("radius", radius);
        visit("fov_deg", fov_deg);
        visit("target", target);
    }
};

struct SetTerrainSun {
    float azimuth_deg = 0.0f;
    float elevation_deg = 0.0f;
    float intensity = 0.0f;
    std::optional<std::string> source;
    static constexpr std::string_view kName = "SetTerrainSun";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("azimuth_deg", azimuth_deg);
        visit("elevation_deg", elevation_deg);
        visit("intensity", intensity);
        visit("source", source);
    }
};

struct SetTerrain {
    std::optional<float> phi;
    std::optional<float> theta;
    std::optional<float> radius;
    std::optional<float> fov;
    std::optional<float> sun_azimuth;
    std::optional<float> sun_elevation;
    std::optional<float> sun_intensity;
    std::optional<float> ambient;
    std::optional<float> zscale;
    std::optional<float> shadow;
    std::optional<std::array<float, 3>> background;
    std::optional<float> water_level;
    std::optional<std::array<float, 3>> water_color;
    std::optional<std::array<double, 3>> target;
    static constexpr std::string_view kName = "SetTerrain";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("phi", phi);
        visit("theta", theta);
        visit("radius", radius);
        visit("fov", fov);
        visit("sun_azimuth", sun_azimuth);
        visit("sun_elevation", sun_elevation);
        visit("sun_intensity", sun_intensity);
        visit("ambient", ambient);
        visit("zscale", zscale);
        visit("shadow", shadow);
        visit("background", background);
        visit("water_level", water_level);
        visit("water_color", water_color);
        visit("target", target);
    }
};

struct SetTerrainScatter {
    std::vector<ViewerTerrainScatterBatchConfig> batches;
    static constexpr std::string_view kName = "SetTerrainScatter";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("batches", batches);
    }
};

struct ClearTerrainScatter {
    static constexpr std::string_view kName = "ClearTerrainScatter";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct GetTerrainParams {
    static constexpr std::string_view kName = "GetTerrainParams";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct SetTerrainPbr {
    std::optional<bool> enabled;
    std::optional<std::string> hdr_path;
    std::optional<float> ibl_intensity;
    std::optional<float> hdr_rotate_deg;
    std::optional<std::string> shadow_technique;
    std::optional<std::uint32_t> shadow_map_res;
    std::optional<float> exposure;
    std::optional<std::uint32_t> msaa;
    std::optional<float> normal_strength;
    Boxed<ViewerHeightAoConfig> height_ao;
    Boxed<ViewerSunVisConfig> sun_visibility;
    Boxed<ViewerMaterialLayerConfig> materials;
    Boxed<ViewerVectorOverlayConfig> vector_overlay;
    std::optional<ViewerTonemapConfig> tonemap;
    Boxed<ViewerDofConfig> dof;
    std::optional<ViewerMotionBlurConfig> motion_blur;
    std::optional<ViewerLensEffectsConfig> lens_effects;
    std::optional<ViewerDenoiseConfig> denoise;
    Boxed<ViewerVolumetricsConfig> volumetrics;
    std::optional<ViewerSkyConfig> sky;
    std::optional<std::uint32_t> debug_mode;
    static constexpr std::string_view kName = "SetTerrainPbr";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("enabled", enabled);
        visit("hdr_path", hdr_path);
        visit("ibl_intensity", ibl_intensity);
        visit("hdr_rotate_deg", hdr_rotate_deg);
        visit("shadow_technique", shadow_technique);
        visit("shadow_map_res", shadow_map_res);
        visit("exposure", exposure);
        visit("msaa", msaa);
        visit("normal_strength", normal_strength);
        visit("height_ao", height_ao);
        visit("sun_visibility", sun_visibility);
        visit("materials", materials);
        visit("vector_overlay", vector_overlay);
        visit("tonemap", tonemap);
        visit("dof", dof);
        visit("motion_blur", motion_blur);
        visit("lens_effects", lens_effects);
        visit("denoise", denoise);
        visit("volumetrics", volumetrics);
        visit("sky", sky);
        visit("debug_mode", debug_mode);
    }
};

struct LoadOverlay {
    std::string name;
    std::string path;
    std::optional<std::array<float, 4>> extent;
    std::optional<float> opacity;
    std::optional<std::int32_t> z_order;
    static constexpr std::string_view kName = "LoadOverlay";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("name", name);
        visit("path", path);
        visit("extent", extent);
        visit("opacity", opacity);
        visit("z_order", z_order);
    }
};

struct RemoveOverlay {
    std::uint32_t id = 0;
    static constexpr std::string_view kName = "RemoveOverlay";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("id", id);
    }
};

struct SetOverlayVisible {
    std::uint32_t id = 0;
    bool visible = false;
    static constexpr std::string_view kName = "SetOverlayVisible";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("id", id);
        visit("visible", visible);
    }
};

struct SetOverlayOpacity {
    std::uint32_t id = 0;
    float opacity = 0.0f;
    static constexpr std::string_view kName = "SetOverlayOpacity";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("id", id);
        visit("opacity", opacity);
    }
};

struct SetGlobalOverlayOpacity {
    float opacity = 0.0f;
    static constexpr std::string_view kName = "SetGlobalOverlayOpacity";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("opacity", opacity);
    }
};

struct SetOverlaysEnabled {
    bool enabled = false;
    static constexpr std::string_view kName = "SetOverlaysEnabled";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("enabled", enabled);
    }
};

struct SetOverlaySolid {
    bool solid = false;
    static constexpr std::string_view kName = "SetOverlaySolid";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("solid", solid);
    }
};

struct SetOverlayPreserveColors {
    bool preserve_colors = false;
    static constexpr std::string_view kName = "SetOverlayPreserveColors";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("preserve_colors", preserve_colors);
    }
};

struct ListOverlays {
    static constexpr std::string_view kName = "ListOverlays";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct AddVectorOverlay {
    std::optional<std::uint32_t> id;
    std::string name;
    std::vector<ViewerVectorVertex> vertices;
    std::vector<std::uint32_t> indices;
    std::string primitive;
    bool drape = false;
    float drape_offset = 0.0f;
    float opacity = 0.0f;
    float depth_bias = 0.0f;
    float line_width = 0.0f;
    float point_size = 0.0f;
    std::int32_t z_order = 0;
    static constexpr std::string_view kName = "AddVectorOverlay";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("id", id);
        visit("name", name);
        visit("vertices", vertices);
        visit("indices", indices);
        visit("primitive", primitive);
        visit("drape", drape);
        visit("drape_offset", drape_offset);
        visit("opacity", opacity);
        visit("depth_bias", depth_bias);
        visit("line_width", line_width);
        visit("point_size", point_size);
        visit("z_order", z_order);
    }
};

struct RemoveVectorOverlay {
    std::uint32_t id = 0;
    static constexpr std::string_view kName = "RemoveVectorOverlay";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("id", id);
    }
};

struct SetVectorOverlayVisible {
    std::uint32_t id = 0;
    bool visible = false;
    static constexpr std::string_view kName = "SetVectorOverlayVisible";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("id", id);
        visit("visible", visible);
    }
};

struct SetVectorOverlayOpacity {
    std::uint32_t id = 0;
    float opacity = 0.0f;
    static constexpr std::string_view kName = "SetVectorOverlayOpacity";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("id", id);
        visit("opacity", opacity);
    }
};

struct ListVectorOverlays {
    static constexpr std::string_view kName = "ListVectorOverlays";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct SetVectorOverlaysEnabled {
    bool enabled = false;
    static constexpr std::string_view kName = "SetVectorOverlaysEnabled";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("enabled", enabled);
    }
};

struct SetGlobalVectorOverlayOpacity {
    float opacity = 0.0f;
    static constexpr std::string_view kName = "SetGlobalVectorOverlayOpacity";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("opacity", opacity);
    }
};

struct LoadPointCloud {
    std::string path;
    float point_size = 0.0f;
    std::uint64_t max_points = 0;
    std::optional<std::string> color_mode;
    static constexpr std::string_view kName = "LoadPointCloud";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("path", path);
        visit("point_size", point_size);
        visit("max_points", max_points);
        visit("color_mode", color_mode);
    }
};

struct ClearPointCloud {
    static constexpr std::string_view kName = "ClearPointCloud";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct SetPointCloudParams {
    std::optional<float> point_size;
    std::optional<bool> visible;
    std::optional<std::string> color_mode;
    std::optional<float> phi;
    std::optional<float> theta;
    std::optional<float> radius;
    static constexpr std::string_view kName = "SetPointCloudParams";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("point_size", point_size);
        visit("visible", visible);
        visit("color_mode", color_mode);
        visit("phi", phi);
        visit("theta", theta);
        visit("radius", radius);
    }
};

struct AddLabel {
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
    static constexpr std::string_view kName = "AddLabel";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("id", id);
        visit("text", text);
        visit("world_pos", world_pos);
        visit("size", size);
        visit("color", color);
        visit("halo_color", halo_color);
        visit("halo_width", halo_width);
        visit("priority", priority);
        visit("min_zoom", min_zoom);
        visit("max_zoom", max_zoom);
        visit("offset", offset);
        visit("rotation", rotation);
        visit("underline", underline);
        visit("small_caps", small_caps);
        visit("leader", leader);
        visit("horizon_fade_angle", horizon_fade_angle);
    }
};

struct AddLineLabel {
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
    static constexpr std::string_view kName = "AddLineLabel";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("id", id);
        visit("text", text);
        visit("polyline", polyline);
        visit("size", size);
        visit("color", color);
        visit("halo_color", halo_color);
        visit("halo_width", halo_width);
        visit("priority", priority);
        visit("placement", placement);
        visit("repeat_distance", repeat_distance);
        visit("min_zoom", min_zoom);
        visit("max_zoom", max_zoom);
    }
};

struct RemoveLabel {
    std::uint64_t id = 0;
    static constexpr std::string_view kName = "RemoveLabel";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("id", id);
    }
};

struct ClearLabels {
    static constexpr std::string_view kName = "ClearLabels";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct SetLabelsEnabled {
    bool enabled = false;
    static constexpr std::string_view kName = "SetLabelsEnabled";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("enabled", enabled);
    }
};

struct LoadLabelAtlas {
    std::string atlas_png_path;
    std::string metrics_json_path;
    static constexpr std::string_view kName = "LoadLabelAtlas";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("atlas_png_path", atlas_png_path);
        visit("metrics_json_path", metrics_json_path);
    }
};

struct SetLabelZoom {
    float zoom = 0.0f;
    static constexpr std::string_view kName = "SetLabelZoom";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("zoom", zoom);
    }
};

struct SetMaxVisibleLabels {
    std::uint64_t max = 0;
    static constexpr std::string_view kName = "SetMaxVisibleLabels";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("max", max);
    }
};

struct AddCurvedLabel {
    std::optional<std::uint64_t> id;
    std::string text;
    std::vector<std::array<double, 3>> polyline;
    std::optional<float> size;
    std::optional<std::array<float, 4>> color;
    std::optional<std::array<float, 4>> halo_color;
    std::optional<float> halo_width;
    std::optional<std::int32_t> priority;
    std::optional<float> tracking;
    bool center_on_path = false;
    static constexpr std::string_view kName = "AddCurvedLabel";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("id", id);
        visit("text", text);
        visit("polyline", polyline);
        visit("size", size);
        visit("color", color);
        visit("halo_color", halo_color);
        visit("halo_width", halo_width);
        visit("priority", priority);
        visit("tracking", tracking);
        visit("center_on_path", center_on_path);
    }
};

struct AddCallout {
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
    static constexpr std::string_view kName = "AddCallout";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("id", id);
        visit("text", text);
        visit("anchor", anchor);
        visit("offset", offset);
        visit("background_color", background_color);
        visit("border_color", border_color);
        visit("border_width", border_width);
        visit("corner_radius", corner_radius);
        visit("padding", padding);
        visit("text_size", text_size);
        visit("text_color", text_color);
    }
};

struct RemoveCallout {
    std::uint64_t id = 0;
    static constexpr std::string_view kName = "RemoveCallout";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("id", id);
    }
};

struct SetLabelTypography {
    std::optional<float> tracking;
    std::optional<bool> kerning;
    std::optional<float> line_height;
    std::optional<float> word_spacing;
    static constexpr std::string_view kName = "SetLabelTypography";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("tracking", tracking);
        visit("kerning", kerning);
        visit("line_height", line_height);
        visit("word_spacing", word_spacing);
    }
};

struct SetDeclutterAlgorithm {
    std::string algorithm;
    std::optional<std::uint64_t> seed;
    std::optional<std::uint64_t> max_iterations;
    static constexpr std::string_view kName = "SetDeclutterAlgorithm";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("algorithm", algorithm);
        visit("seed", seed);
        visit("max_iterations", max_iterations);
    }
};

struct SetSceneReviewState {
    ViewerSceneReviewStateConfig state;
    static constexpr std::string_view kName = "SetSceneReviewState";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("state", state);
    }
};

struct ApplySceneVariant {
    std::string variant_id;
    static constexpr std::string_view kName = "ApplySceneVariant";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("variant_id", variant_id);
    }
};

struct SetReviewLayerVisible {
    std::string layer_id;
    bool visible = false;
    static constexpr std::string_view kName = "SetReviewLayerVisible";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("layer_id", layer_id);
        visit("visible", visible);
    }
};

struct PickAt {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    bool shift = false;
    bool ctrl = false;
    static constexpr std::string_view kName = "PickAt";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("x", x);
        visit("y", y);
        visit("shift", shift);
        visit("ctrl", ctrl);
    }
};

struct PollPickEvents {
    static constexpr std::string_view kName = "PollPickEvents";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct UpdateLabels {
    static constexpr std::string_view kName = "UpdateLabels";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct SetLassoMode {
    bool enabled = false;
    static constexpr std::string_view kName = "SetLassoMode";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("enabled", enabled);
    }
};

struct GetLassoState {
    static constexpr std::string_view kName = "GetLassoState";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct ClearSelection {
    static constexpr std::string_view kName = "ClearSelection";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct SetOitEnabled {
    bool enabled = false;
    std::string mode;
    static constexpr std::string_view kName = "SetOitEnabled";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("enabled", enabled);
        visit("mode", mode);
    }
};

struct GetOitMode {
    static constexpr std::string_view kName = "GetOitMode";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct SetTaaEnabled {
    bool enabled = false;
    static constexpr std::string_view kName = "SetTaaEnabled";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("enabled", enabled);
    }
};

struct GetTaaStatus {
    static constexpr std::string_view kName = "GetTaaStatus";
    static constexpr FieldLayout kLayout = FieldLayout::Unit;
    template <class Visit>
    void each_field(Visit&&) const {}
};

struct SetTaaParams {
    std::optional<float> history_weight;
    std::optional<float> jitter_scale;
    std::optional<bool> enable_jitter;
    static constexpr std::string_view kName = "SetTaaParams";
    static constexpr FieldLayout kLayout = FieldLayout::Named;
    template <class Visit>
    void each_field(Visit&& visit) const {
        visit("history_weight", history_weight);
        visit("jitter_scale", jitter_scale);
        visit("enable_jitter", enable_jitter);
    }
};

}  // namespace cmd

using ViewerCmdVariant = std::variant<
    cmd::GiToggle,
    cmd::SetGiSeed,
    cmd::Snapshot,
    cmd::DumpGbuffer,
    cmd::Quit,
    cmd::SaveBundle,
    cmd::LoadBundle,
    cmd::LoadObj,
    cmd::LoadGltf,
    cmd::SetViz,
    cmd::SetGiViz,
    cmd::QueryGiViz,
    cmd::LoadSsrPreset,
    cmd::LoadIbl,
    cmd::IblToggle,
    cmd::IblIntensity,
    cmd::IblRotate,
    cmd::IblCache,
    cmd::IblRes,
    cmd::SetSsaoRadius,
    cmd::SetSsaoIntensity,
    cmd::SetSsaoBias,
    cmd::SetSsgiSteps,
    cmd::SetSsgiRadius,
    cmd::SetSsrMaxSteps,
    cmd::SetSsrThickness,
    cmd::SetSsgiHalf,
    cmd::SetSsgiTemporalAlpha,
    cmd::SetSsgiTemporalEnabled,
    cmd::SetAoTemporalAlpha,
    cmd::SetSsaoSamples,
    cmd::SetSsaoDirections,
    cmd::SetSsaoTemporalAlpha,
    cmd::SetSsaoTemporalEnabled,
    cmd::SetSsaoTechnique,
    cmd::SetVizDepthMax,
    cmd::SetFov,
    cmd::SetCamLookAt,
    cmd::SetSize,
    cmd::SetSsaoComposite,
    cmd::SetSsaoCompositeMul,
    cmd::SetAoBlur,
    cmd::QuerySsaoRadius,
    cmd::QuerySsaoIntensity,
    cmd::QuerySsaoBias,
    cmd::QuerySsaoSamples,
    cmd::QuerySsaoDirections,
    cmd::QuerySsaoTemporalAlpha,
    cmd::QuerySsaoTemporalEnabled,
    cmd::QuerySsaoBlur,
    cmd::QuerySsaoComposite,
    cmd::QuerySsaoMul,
    cmd::QuerySsaoTechnique,
    cmd::QuerySsgiSteps,
    cmd::QuerySsgiRadius,
    cmd::QuerySsgiHalf,
    cmd::QuerySsgiTemporalAlpha,
    cmd::QuerySsgiTemporalEnabled,
    cmd::QuerySsgiEdges,
    cmd::QuerySsgiUpsampleSigmaDepth,
    cmd::QuerySsgiUpsampleSigmaNormal,
    cmd::QuerySsrEnable,
    cmd::QuerySsrMaxSteps,
    cmd::QuerySsrThickness,
    cmd::QueryGiAoWeight,
    cmd::QueryGiSsgiWeight,
    cmd::QueryGiSsrWeight,
    cmd::SetSsgiEdges,
    cmd::SetSsgiUpsampleSigmaDepth,
    cmd::SetSsgiUpsampleSigmaNormal,
    cmd::SetGiAoWeight,
    cmd::SetGiSsgiWeight,
    cmd::SetGiSsrWeight,
    cmd::SetLitSun,
    cmd::SetLitIbl,
    cmd::SetLitBrdf,
    cmd::SetLitRough,
    cmd::SetLitDebug,
    cmd::SkyToggle,
    cmd::SkySetModel,
    cmd::SkySetTurbidity,
    cmd::SkySetGround,
    cmd::SkySetExposure,
    cmd::SkySetSunIntensity,
    cmd::FogToggle,
    cmd::FogSetDensity,
    cmd::FogSetG,
    cmd::FogSetSteps,
    cmd::FogSetShadow,
    cmd::FogSetTemporal,
    cmd::SetFogMode,
    cmd::FogPreset,
    cmd::FogHalf,
    cmd::FogEdges,
    cmd::FogUpsigma,
    cmd::HudToggle,
    cmd::CaptureP51Cornell,
    cmd::CaptureP51Grid,
    cmd::CaptureP51Sweep,
    cmd::CaptureP52SsgiCornell,
    cmd::CaptureP52SsgiTemporal,
    cmd::CaptureP53SsrGlossy,
    cmd::CaptureP53SsrThickness,
    cmd::CaptureP54GiStack,
    cmd::QueryGiSeed,
    cmd::GiStatus,
    cmd::SetSunDirection,
    cmd::SetObservation,
    cmd::SetIbl,
    cmd::SetZScale,
    cmd::SnapshotWithSize,
    cmd::SetTransform,
    cmd::LoadTerrain,
    cmd::SetTerrainCamera,
    cmd::SetTerrainSun,
    cmd::SetTerrain,
    cmd::SetTerrainScatter,
    cmd::ClearTerrainScatter,
    cmd::GetTerrainParams,
    cmd::SetTerrainPbr,
    cmd::LoadOverlay,
    cmd::RemoveOverlay,
    cmd::SetOverlayVisible,
    cmd::SetOverlayOpacity,
    cmd::SetGlobalOverlayOpacity,
    cmd::SetOverlaysEnabled,
    cmd::SetOverlaySolid,
    cmd::SetOverlayPreserveColors,
    cmd::ListOverlays,
    cmd::AddVectorOverlay,
    cmd::RemoveVectorOverlay,
    cmd::SetVectorOverlayVisible,
    cmd::SetVectorOverlayOpacity,
    cmd::ListVectorOverlays,
    cmd::SetVectorOverlaysEnabled,
    cmd::SetGlobalVectorOverlayOpacity,
    cmd::LoadPointCloud,
    cmd::ClearPointCloud,
    cmd::SetPointCloudParams,
    cmd::AddLabel,
    cmd::AddLineLabel,
    cmd::RemoveLabel,
    cmd::ClearLabels,
    cmd::SetLabelsEnabled,
    cmd::LoadLabelAtlas,
    cmd::SetLabelZoom,
    cmd::SetMaxVisibleLabels,
    cmd::AddCurvedLabel,
    cmd::AddCallout,
    cmd::RemoveCallout,
    cmd::SetLabelTypography,
    cmd::SetDeclutterAlgorithm,
    cmd::SetSceneReviewState,
    cmd::ApplySceneVariant,
    cmd::SetReviewLayerVisible,
    cmd::PickAt,
    cmd::PollPickEvents,
    cmd::UpdateLabels,
    cmd::SetLassoMode,
    cmd::GetLassoState,
    cmd::ClearSelection,
    cmd::SetOitEnabled,
    cmd::GetOitMode,
    cmd::SetTaaEnabled,
    cmd::GetTaaStatus,
    cmd::SetTaaParams>;

inline constexpr std::size_t kViewerCmdCount = std::variant_size_v<ViewerCmdVariant>;

namespace detail {

// The position of a command type in the variant, found by one comparison per
// alternative; kViewerCmdCount when the type is no alternative (or, which the
// set never does, stands in it twice).
template <class Command, class Variant>
struct CommandPosition;

template <class Command, class... Alternatives>
struct CommandPosition<Command, std::variant<Alternatives...>> {
    static constexpr std::size_t find() {
        constexpr bool matches[] = {std::is_same_v<Command, Alternatives>...};
        std::size_t found = sizeof...(Alternatives);
        for (std::size_t position = 0; position < sizeof...(Alternatives); ++position) {
            if (!matches[position]) continue;
            if (found != sizeof...(Alternatives)) return sizeof...(Alternatives);
            found = position;
        }
        return found;
    }
    static constexpr std::size_t value = find();
};

}  // namespace detail

// The declaration position of a command type ("SetFov" -> its index()).
template <class Command>
inline constexpr std::size_t kViewerCmdPosition = detail::CommandPosition<Command, ViewerCmdVariant>::value;

// A command is the variant itself (visit it, `std::get_if` it, compare
// `index()`). Over this many alternatives the standard library's own
// constructors cost the compiler dearly: each picks its alternative through
// an overload set of every alternative, or builds it through a nested union
// as deep as its position, and commands are built, queued and batched all
// over the viewer. So a command is made from one of its alternatives by
// position (`emplace`), and its copy, move and destruction are compiled once,
// in viewer_cmd_copy.cpp and viewer_cmd_lifetime.cpp. Making one from a
// command value is compiled there too: even one `emplace` of the variant
// instantiates its destruction over every alternative, which costs each file
// that builds a command several seconds.
struct ViewerCmd : ViewerCmdVariant {
    ViewerCmd();
    // Any command value, copied or moved in (`ViewerCmd{cmd::Quit{}}`, or
    // `return cmd::SetFov{45.0f};` where a command is expected).
    template <class Command>
        requires(kViewerCmdPosition<std::remove_cvref_t<Command>> < kViewerCmdCount)
    ViewerCmd(Command&& command)
        : ViewerCmd(made_from(kViewerCmdPosition<std::remove_cvref_t<Command>>, std::forward<Command>(command))) {}
    ViewerCmd(const ViewerCmd& other);
    ViewerCmd(ViewerCmd&& other) noexcept(std::is_nothrow_move_constructible_v<ViewerCmdVariant>);
    ViewerCmd& operator=(const ViewerCmd& other);
    ViewerCmd& operator=(ViewerCmd&& other) noexcept(std::is_nothrow_move_assignable_v<ViewerCmdVariant>);
    ~ViewerCmd();

private:
    // The alternative at `position`, which `value` points to, to be copied
    // (or moved) into the new command.
    struct CopiedFrom {
        std::size_t position;
        const void* value;
    };
    struct MovedFrom {
        std::size_t position;
        void* value;
    };
    template <class Command>
    static CopiedFrom made_from(std::size_t position, const Command& value) {
        return {position, &value};
    }
    template <class Command>
        requires(!std::is_lvalue_reference_v<Command> && !std::is_const_v<Command>)
    static MovedFrom made_from(std::size_t position, Command&& value) {
        return {position, &value};
    }
    explicit ViewerCmd(CopiedFrom from);
    explicit ViewerCmd(MovedFrom from);
};

// The command type at a declaration position.
template <std::size_t Position>
using ViewerCmdAt = std::variant_alternative_t<Position, ViewerCmdVariant>;

// The variant name ("SetCamLookAt").
std::string_view command_name(const ViewerCmd& command);

// A command of the named variant with every field at its zero value (empty
// texts and lists, absent optionals); nothing for an unknown name. Test
// drivers and tables build commands by name with it.
std::optional<ViewerCmd> default_command_named(std::string_view name);

// The text a person reads in logs: the name alone, the name with its fields in
// parentheses, or the name with "{ field: value, ... }".
std::string diagnostic_text(const ViewerCmd& command);

}  // namespace qv::viewer

