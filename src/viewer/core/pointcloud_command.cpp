// The point-cloud family: loading a LAS file as the viewer's one cloud,
// emptying it, and changing its size, visibility, colour mode and orbit.
// A failed command leaves the cloud the viewer held exactly as it was: the
// new cloud is built aside and only swapped in once everything succeeded.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <variant>

#include "foundation/util/debug_text.hpp"
#include "foundation/util/number_text.hpp"
#include "gpu/webgpu/buffers.hpp"
#include "viewer/commands/command_route.hpp"
#include "viewer/core/command_families.hpp"
#include "viewer/core/pointcloud_state.hpp"
#include "viewer/core/terrain_manager.hpp"
#include "viewer/core/viewer.hpp"
#include "viewer/pointcloud/instances.hpp"
#include "viewer/pointcloud/preflight_bounds.hpp"

namespace qv::viewer::pointcloud_command {

namespace {

using foundation::util::fixed_number;
using foundation::util::plain_number;

std::string optional_debug(const std::optional<std::string>& text) {
    return text ? "Some(" + foundation::util::debug_quote(*text) + ")" : "None";
}

std::string triple(const foundation::math::DVec3& v) {
    return "(" + fixed_number(v[0], 1) + ", " + fixed_number(v[1], 1) + ", " + fixed_number(v[2], 1) + ")";
}

// Steps after the GPU objects exist; a failure is the message the command
// reports inside its wrapper.
Result<PointCloudState, std::string> build_cloud(Viewer& viewer, const commands::cmd::LoadPointCloud& load,
                                                 const camera::RenderFrameAnchor& next_anchor, bool has_terrain,
                                                 PointCloudPipeline pipeline) {
    PointCloudState state;
    state.gpu = std::move(pipeline);
    state.settings.color_mode =
        load.color_mode ? pointcloud::parse_color_mode(*load.color_mode) : pointcloud::ColorMode::Elevation;
    // A size the sprite arithmetic cannot use is refused like a zero budget.
    if (!(std::isfinite(load.point_size) && load.point_size > 0.0f))
        return unexpected(std::string(pointcloud::kInvalidLoadParameters));

    auto loaded = pointcloud::read_point_records(load.path, load.max_points);
    if (!loaded) return unexpected(std::move(loaded).error());
    if (loaded->records.size() > std::numeric_limits<std::uint32_t>::max())
        return unexpected(std::string("point cloud has more points than one draw can hold"));

    foundation::math::DVec3 lo = loaded->records.front().position;
    foundation::math::DVec3 hi = lo;
    for (const pointcloud::PointRecord& r : loaded->records) {
        if (!all_finite(r.position)) return unexpected(std::string("point cloud contains a non-finite world position"));
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], r.position[i]);
            hi[i] = std::max(hi[i], r.position[i]);
        }
    }
    const foundation::math::DVec3 center{(lo[0] + hi[0]) * 0.5, (lo[1] + hi[1]) * 0.5, (lo[2] + hi[2]) * 0.5};

    // Without a terrain the cloud is what the camera will look at, so the
    // frame moves to it rather than refusing a far-away cloud.
    camera::RenderFrameAnchor anchor = next_anchor;
    if (!has_terrain && all_finite(center) && camera::frame_distance(center, anchor.origin) > anchor.rebase_distance)
        anchor.origin = center;
    for (const foundation::math::DVec3& corner : {lo, hi}) {
        const double residual = camera::frame_residual(anchor, corner);
        if (!(residual <= camera::kMaxFrameResidual))
            return unexpected(camera::CameraFrameError::out_of_frame(camera::CoordRole::Content, residual).text());
    }

    const foundation::math::DVec3 size{hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
    print_line_err("[pointcloud] Original center: " + triple(center));
    print_line_err("[pointcloud] Extent: " + triple(size));

    state.instances = pointcloud::pack_instances(loaded->records, anchor.origin);
    const std::uint64_t n = loaded->records.size();
    auto buffer = gpu::resources::tracked_create_buffer(
        viewer.device(),
        {"PointCloud.InstanceBuffer", n * pointcloud::kInstanceBytes, WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst});
    if (!buffer) return unexpected(buffer.error().message());
    gpu::write_buffer(viewer.queue(), buffer->buffer(), 0, gpu::bytes_of(std::span<const float>(state.instances)));
    state.instance_buffer = std::move(*buffer);

    state.records = std::move(loaded->records);
    state.order.resize(state.records.size());
    for (std::uint32_t i = 0; i < state.order.size(); ++i) state.order[i] = i;
    state.instance_count = static_cast<std::uint32_t>(n);
    state.visible_count = state.instance_count;
    state.bounds_min = lo;
    state.bounds_max = hi;
    state.center = center;
    state.render_anchor = anchor.origin;
    state.extent = pointcloud::cloud_extent(lo, hi);
    state.settings.point_size = pointcloud::limit_point_size(load.point_size);
    state.has_rgb = loaded->has_rgb;
    state.has_intensity = loaded->has_intensity;
    return state;
}

void load_cloud(Viewer& viewer, const commands::cmd::LoadPointCloud& load) {
    print_line_err("[pointcloud] Loading: " + load.path + " (size=" + plain_number(load.point_size) +
                   ", max=" + std::to_string(load.max_points) + ", mode=" + optional_debug(load.color_mode) + ")");
    const camera::RenderFrameAnchor next_anchor = viewer.prospective_frame_anchor();
    const bool has_terrain = viewer.terrain().camera().has_value();

    auto pipeline = create_point_cloud_pipeline(viewer.device(), viewer.surface_config().format);
    if (!pipeline) {
        viewer.reject_command("point_cloud_state_construction_failed: " + pipeline.error());
        return;
    }
    auto built = build_cloud(viewer, load, next_anchor, has_terrain, std::move(*pipeline));
    if (!built) {
        // The objects made for the new cloud go with `built`.
        viewer.reject_command("point_cloud_execution_failed: " + built.error());
        return;
    }
    const std::uint32_t n = built->instance_count;
    viewer.point_cloud_slot() = std::move(*built);
    print_line_err("[pointcloud] Loaded " + std::to_string(n) + " points");
}

void set_params(Viewer& viewer, const commands::cmd::SetPointCloudParams& params) {
    std::optional<PointCloudState>& slot = viewer.point_cloud_slot();
    if (!slot) {
        viewer.reject_command("point-cloud parameters require a loaded point cloud");
        return;
    }
    auto next = pointcloud::apply_settings_change(slot->settings, params, slot->center, slot->extent,
                                                  viewer.frame_anchor());
    if (!next) {
        // The slot is empty at this point (a command starts with an empty
        // one and this is its only message), so storing it replaces nothing.
        viewer.reject_command("point_cloud_parameter_rejected: " + next.error() + "; unchanged_state=true");
        return;
    }
    slot->settings = *next;
    const pointcloud::CloudSettings& s = slot->settings;
    print_line_out("[pointcloud] Params updated: size=" + plain_number(s.point_size) +
                   ", visible=" + (s.visible ? "true" : "false") + ", mode=" +
                   std::string(pointcloud::color_mode_name(s.color_mode)) + ", phi=" + fixed_number(s.phi, 3) +
                   ", theta=" + fixed_number(s.theta, 3) + ", radius=" + fixed_number(s.radius, 3));
}

}  // namespace

bool handle_cmd(Viewer& viewer, const commands::ViewerCmd& command) {
    if (commands::command_route(command) != commands::CommandRoute::PointCloud) return false;
    if (const auto* load = std::get_if<commands::cmd::LoadPointCloud>(&command)) {
        load_cloud(viewer, *load);
    } else if (const auto* params = std::get_if<commands::cmd::SetPointCloudParams>(&command)) {
        set_params(viewer, *params);
    } else {  // ClearPointCloud, the family's third command
        if (auto& slot = viewer.point_cloud_slot()) slot->clear();
        print_line_out("[pointcloud] Cleared");
    }
    return true;
}

}  // namespace qv::viewer::pointcloud_command
