// The vector overlay commands: layers of points, lines or triangles drawn
// over the terrain, each registered for picking under its id. Adding is
// refused when a vertex fails the content-point check or no terrain scene
// exists; the other commands never are.
#include "foundation/util/number_text.hpp"
#include "viewer/core/command_families.hpp"
#include "viewer/core/overlay_command_text.hpp"
#include "viewer/core/vector_layer_config.hpp"
#include "viewer/core/terrain_manager.hpp"
#include "viewer/core/picking_manager.hpp"
#include "viewer/core/viewer.hpp"

namespace qv::viewer::vector_overlay_command {

namespace {

using foundation::util::fixed_number;

// Runs its checks from the command outwards: vertices, then scene, then id, then the scene's own
// add. Each refusal prints a line, records itself with reject_command and returns before the delta
// record or picking is touched. As the vertices go first, a bad vertex is the error reported even
// when no terrain is loaded.
void add(Viewer& viewer, const commands::cmd::AddVectorOverlay& c) {
    std::vector<foundation::math::DVec3> points;
    points.reserve(c.vertices.size());
    for (const auto& v : c.vertices) points.push_back({v.position[0], v.position[1], v.position[2]});
    if (const auto error = viewer.validate_content_points(points)) {
        print_line_err("[vector_overlay] rejected '" + c.name + "': " + *error);
        viewer.reject_command("vector_overlay_rejected: name=" + c.name + " " + *error + " unchanged_state=true");
        return;
    }
    camera::FrameCamera camera = viewer.selected_frame_camera();
    // Only this local copy of the camera takes the new anchor, so a refused add leaves the
    // viewer's own untouched. The same origin serves the packed deltas below and the layer handed
    // to the scene.
    camera.anchor = camera::prospective_anchor(camera.anchor, camera.rebase_point());

    std::optional<std::pair<std::array<double, 3>, std::array<float, 3>>> deltas;
    if (c.vertices.size() >= 2) {
        const auto& a = c.vertices[0].position;
        const auto& b = c.vertices[1].position;
        const foundation::math::DVec3& o = camera.anchor.origin;
        std::array<double, 3> source{};
        std::array<float, 3> packed{};
        for (int k = 0; k < 3; ++k) {
            source[k] = b[k] - a[k];
            // The origin is subtracted in f64 before narrowing, which keeps small spacings at
            // large coordinates. With a = 1000000.1, b = 1000000.3 and o = 1000000 this gives
            // about 0.2; narrowing a and b first would give 0.1875, as f32 steps by 0.0625 there.
            packed[k] = static_cast<float>(b[k] - o[k]) - static_cast<float>(a[k] - o[k]);
        }
        deltas.emplace(source, packed);
    }

    auto& scene = viewer.terrain().scene();
    if (!scene) {
        print_line_err("[vector_overlay] No terrain loaded - load terrain first");
        viewer.reject_command("vector overlay requires loaded terrain");
        return;
    }
    // Picking keys layers by id, so a second layer under a taken id would
    // answer picks for the first one's features.
    if (c.id && scene->vector_overlay_stack() && scene->vector_overlay_stack()->find(*c.id)) {
        print_line_err("[vector_overlay] rejected '" + c.name + "': duplicate layer id " + std::to_string(*c.id));
        viewer.reject_command("vector_overlay_rejected: name=" + c.name + " duplicate layer id " +
                              std::to_string(*c.id) + " unchanged_state=true");
        return;
    }
    auto layer = vector_layer_from_config(c);
    // The command's id is optional, so everything after this uses the id the scene returns.
    auto id = scene->add_vector_overlay_with_id(c.id, std::move(layer), camera.anchor.origin);
    if (!id) {
        const std::string error = id.error().display();
        print_line_err("[vector_overlay] failed to add '" + c.name + "': " + error);
        viewer.reject_command("vector_overlay_execution_failed: name=" + c.name + " error=" + error);
        return;
    }
    // Stored only once the layer is in: a failed add, or a layer with fewer than two vertices,
    // keeps the previous record.
    if (deltas) viewer.terrain().set_last_vector_deltas(deltas->first, deltas->second);
    print_line_out("[vector_overlay] Added '" + c.name + "' with " + std::to_string(c.vertices.size()) +
                   " vertices (id=" + std::to_string(*id) + ")");
    // The pick structure is built from the scene's render data rather than the command's vertices.
    // When there is no data or no structure results, the add still stands and nothing is
    // registered for picking.
    if (const auto data = scene->vector_overlay_render_data(*id)) {
        if (auto bvh = terrain::build_layer_bvh(*id, data->name, data->vertices, data->indices, data->primitive))
            viewer.picking().register_layer(std::move(*bvh));
    }
}

// An unknown id is only printed, not recorded as a refusal; without a scene nothing is printed at
// all.
void remove(Viewer& viewer, std::uint32_t id) {
    if (auto& scene = viewer.terrain().scene()) {
        auto& stack = scene->vector_overlay_stack();
        if (stack && stack->remove_layer(id)) {
            print_line_out("[vector_overlay] Removed id=" + std::to_string(id));
        } else {
            print_line_err("[vector_overlay] id=" + std::to_string(id) + " not found");
        }
    }
    // Also without a scene: a pick structure never outlives its layer.
    viewer.picking().system().remove_layer_bvh(id);
}

void list(const Viewer& viewer) {
    const auto& scene = viewer.terrain().scene();
    if (!scene) {
        print_line_out("[vector_overlay] No terrain loaded");
        return;
    }
    const auto& stack = scene->vector_overlay_stack();
    // The stack can be absent or hold no layers; both read as nothing loaded.
    if (!stack || stack->layers().empty()) {
        print_line_out("[vector_overlay] No vector overlays loaded");
        return;
    }
    print_line_out("[vector_overlay] Loaded: " + id_list_text(stack->layer_ids()));
}

}  // namespace

// Reads the viewer's current frame anchor, so the anchor must already have moved when this is
// called. Without a scene or a stack there is nothing to do.
void reanchor(Viewer& viewer) {
    auto& scene = viewer.terrain().scene();
    if (!scene || !scene->vector_overlay_stack()) return;
    scene->reanchor_vector_overlays(viewer.frame_anchor().origin);
    // Pick structures are built from the layers' vertices, so this loop has to follow the scene's
    // reanchoring; run earlier, it would register them against the old origin. Each one is
    // registered again under its layer's unchanged id.
    for (const auto& entry : scene->vector_overlay_stack()->layers()) {
        const terrain::VectorOverlayLayer& l = entry.layer;
        if (auto bvh = terrain::build_layer_bvh(entry.id, l.name, l.vertices.values(), l.indices.values(), l.primitive))
            viewer.picking().register_layer(std::move(*bvh));
    }
}

// Add, remove and list come before the shared scene check because each has its own answer without
// a scene: a refusal, a pick structure cleared, or a printed line.
void apply(Viewer& viewer, const commands::ViewerCmd& command) {
    if (const auto* c = std::get_if<commands::cmd::AddVectorOverlay>(&command)) {
        add(viewer, *c);
        return;
    }
    if (const auto* c = std::get_if<commands::cmd::RemoveVectorOverlay>(&command)) {
        remove(viewer, c->id);
        return;
    }
    if (std::get_if<commands::cmd::ListVectorOverlays>(&command)) {
        list(viewer);
        return;
    }
    auto& scene = viewer.terrain().scene();
    // The setters below do nothing without a scene, and print and refuse nothing.
    if (!scene) return;
    auto& stack = scene->vector_overlay_stack();
    if (const auto* c = std::get_if<commands::cmd::SetVectorOverlayVisible>(&command)) {
        // The stack may not exist yet, hence the test before each setter. The printed line repeats
        // the requested value and is not read back from the layer.
        if (stack) stack->set_layer_visible(c->id, c->visible);
        print_line_out("[vector_overlay] id=" + std::to_string(c->id) + " visible=" + flag_text(c->visible));
    } else if (const auto* c = std::get_if<commands::cmd::SetVectorOverlayOpacity>(&command)) {
        if (stack) stack->set_layer_opacity(c->id, c->opacity);
        print_line_out("[vector_overlay] id=" + std::to_string(c->id) + " opacity=" + fixed_number(c->opacity, 2));
    } else if (const auto* c = std::get_if<commands::cmd::SetVectorOverlaysEnabled>(&command)) {
        if (stack) stack->set_enabled(c->enabled);
        print_line_out(std::string("[vector_overlay] enabled=") + flag_text(c->enabled));
    } else if (const auto* c = std::get_if<commands::cmd::SetGlobalVectorOverlayOpacity>(&command)) {
        // The stack gets the value as given; the two decimals are for the printed line only, so
        // 0.456 is set as such and shown as 0.46.
        if (stack) stack->set_global_opacity(c->opacity);
        print_line_out("[vector_overlay] global opacity=" + fixed_number(c->opacity, 2));
    }
}

}  // namespace qv::viewer::vector_overlay_command
