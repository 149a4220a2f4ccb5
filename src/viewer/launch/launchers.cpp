/*
 * Starts the viewer from a settings struct instead of a command line. The plan functions check the
 * settings and turn them into a LaunchPlan, a window configuration plus start-up texts, without
 * storing or starting anything. The open functions make such a plan and hand it to run_plan, which
 * stores the texts and runs the viewer. Refused settings therefore leave no trace in the process.
 */
#include "viewer/launch/launchers.hpp"

#include "viewer/text_commands/initial_commands.hpp"
#include "viewer/window/plain_loop.hpp"

namespace qv::viewer::launch {

namespace {

// The width and height must be given both or not at all, and neither may be 0. The pairing is
// tested first because the second test reads the height after looking for the width alone.
Result<void> check_snapshot_size(const LaunchSettings& settings) {
    if (settings.snapshot_width.has_value() != settings.snapshot_height.has_value())
        return unexpected(Error::invalid_argument("snapshot_width and snapshot_height must be provided together"));
    if (settings.snapshot_width && (*settings.snapshot_width == 0 || *settings.snapshot_height == 0))
        return unexpected(
            Error::invalid_argument("snapshot_width and snapshot_height, if provided, must be positive"));
    return {};
}

ViewerConfig config_of(const LaunchSettings& settings) {
    ViewerConfig config;
    config.title = settings.title;
    config.width = settings.width;
    config.height = settings.height;
    config.vsync = settings.vsync;
    config.fov_deg = settings.fov_deg;
    config.znear = settings.znear;
    config.zfar = settings.zfar;
    config.snapshot_width = settings.snapshot_width;
    config.snapshot_height = settings.snapshot_height;
    return config;
}

// Called after the model text is in place, so the order is model, snapshot, then the caller's own
// commands.
void append_snapshot_and_texts(const LaunchSettings& settings, std::vector<std::string>& texts) {
    if (settings.snapshot_path) texts.push_back(":snapshot " + *settings.snapshot_path);
    texts.insert(texts.end(), settings.initial_commands.begin(), settings.initial_commands.end());
}

Result<void> run_plan(LaunchPlan plan, const char* prefix) {
    // The texts are stored before the run starts, for the viewer to find them.
    text_commands::set_initial_commands(std::move(plan.start_up_texts));
    auto ran = window::run_viewer(plan.config);
    // A failed run comes back as a device error whatever its kind was; the prefix tells which
    // launcher it came from.
    if (!ran) return unexpected(Error::device(prefix + ran.error().message()));
    return {};
}

}  // namespace

// The model conflict is reported ahead of a bad snapshot size when both are present.
Result<LaunchPlan> plan_open_viewer(const LaunchSettings& settings, const ModelPaths& model) {
    if (model.obj_path && model.gltf_path)
        return unexpected(
            Error::invalid_argument("obj_path and gltf_path are mutually exclusive; provide at most one"));
    if (auto checked = check_snapshot_size(settings); !checked) return unexpected(std::move(checked).error());
    LaunchPlan plan;
    if (model.obj_path) plan.start_up_texts.push_back(":obj " + *model.obj_path);
    if (model.gltf_path) plan.start_up_texts.push_back(":gltf " + *model.gltf_path);
    append_snapshot_and_texts(settings, plan.start_up_texts);
    plan.config = config_of(settings);
    return plan;
}

Result<LaunchPlan> plan_terrain_viewer(const LaunchSettings& settings) {
    if (auto checked = check_snapshot_size(settings); !checked) return unexpected(std::move(checked).error());
    LaunchPlan plan;
    append_snapshot_and_texts(settings, plan.start_up_texts);
    plan.config = config_of(settings);
    return plan;
}

Result<void> open_viewer(const LaunchSettings& settings, const ModelPaths& model) {
    auto plan = plan_open_viewer(settings, model);
    if (!plan) return unexpected(std::move(plan).error());
    return run_plan(std::move(*plan), "Viewer error: ");
}

Result<void> open_terrain_viewer(const LaunchSettings& settings) {
    auto plan = plan_terrain_viewer(settings);
    if (!plan) return unexpected(std::move(plan).error());
    // Stored after the plan has passed its checks, so refused settings don't leave a terrain
    // configuration behind, and before run_plan, which doesn't return until the run has ended.
    text_commands::set_initial_terrain_config(text_commands::RendererConfig{});
    return run_plan(std::move(*plan), "Terrain viewer error: ");
}

}  // namespace qv::viewer::launch
