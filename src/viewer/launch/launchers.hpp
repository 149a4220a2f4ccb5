// Opening the viewer from a program: a window with an optional OBJ or glTF
// model, or a terrain viewer. Each checks its arguments before anything else
// happens, stores its start-up texts (when the process has none yet), runs
// the plain window loop on the calling thread and returns once the window
// has closed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/core/error.hpp"
#include "viewer/core/viewer_config.hpp"

namespace qv::viewer::launch {

// What both launchers take besides their model.
struct LaunchSettings {
    std::uint32_t width = 1024;
    std::uint32_t height = 768;
    std::string title = "quarvex Interactive Viewer";
    bool vsync = true;
    float fov_deg = 45.0f;
    float znear = 0.1f;
    float zfar = 1000.0f;
    std::optional<std::string> snapshot_path;
    std::optional<std::uint32_t> snapshot_width;
    std::optional<std::uint32_t> snapshot_height;
    std::vector<std::string> initial_commands;
};

struct ModelPaths {
    std::optional<std::string> obj_path;
    std::optional<std::string> gltf_path;
};

// The checked start of a run: its start-up texts and configuration.
struct LaunchPlan {
    std::vector<std::string> start_up_texts;
    ViewerConfig config;
};

// The checks and the start-up list (":obj P", ":gltf P", ":snapshot S",
// then the given texts); invalid-argument errors with the exact texts.
Result<LaunchPlan> plan_open_viewer(const LaunchSettings& settings, const ModelPaths& model);
Result<LaunchPlan> plan_terrain_viewer(const LaunchSettings& settings);

// The runs: a failing loop's error comes back as "Viewer error: ..." or
// "Terrain viewer error: ...". The terrain viewer also stores the default
// terrain configuration, which makes the loop start a terrain scene.
Result<void> open_viewer(const LaunchSettings& settings, const ModelPaths& model);
Result<void> open_terrain_viewer(const LaunchSettings& settings);

}  // namespace qv::viewer::launch
