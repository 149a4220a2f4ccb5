#include "py/viewer/viewer_pick_state.hpp"

#ifdef QUARVEX_TEST_HOOKS

#include <pybind11/stl.h>

#include <algorithm>
#include <mutex>

#include "py/arguments.hpp"
#include "viewer/core/picking_manager.hpp"
#include "viewer/core/labels_manager.hpp"
#include "viewer/ipc/protocol/ipc_request.hpp"
#include "viewer/ipc/protocol/request_translation.hpp"
#include "viewer/ipc_state/ipc_state.hpp"

namespace qv::py::viewer {

namespace {

pyb::tuple triple(const std::array<double, 3>& v) { return pyb::make_tuple(v[0], v[1], v[2]); }

pyb::dict style_dict(const qv::text::labels::LabelStyle& s) {
    pyb::dict d;
    d["size"] = s.size;
    d["color"] = pyb::make_tuple(s.color[0], s.color[1], s.color[2], s.color[3]);
    d["halo_color"] = pyb::make_tuple(s.halo_color[0], s.halo_color[1], s.halo_color[2], s.halo_color[3]);
    d["halo_width"] = s.halo_width;
    d["priority"] = s.priority;
    d["min_zoom"] = s.min_zoom;
    d["max_zoom"] = s.max_zoom;
    d["rotation"] = s.rotation;
    d["offset"] = pyb::make_tuple(s.offset[0], s.offset[1]);
    d["horizon_fade_angle"] = s.horizon_fade_angle;
    d["underline"] = s.flags.underline;
    d["small_caps"] = s.flags.small_caps;
    d["leader"] = s.flags.leader;
    return d;
}

pyb::dict hit_dict(const render::picking::RichPickResult& hit) {
    pyb::dict d;
    d["feature_id"] = hit.feature_id;
    d["layer_name"] = hit.layer_name;
    d["world_pos"] = triple(hit.world_pos);
    d["attributes"] = hit.attributes;
    d["hit_distance"] = hit.hit_distance;
    d["has_terrain_info"] = hit.terrain_info.has_value();
    return d;
}

foundation::math::Vec3 vertex(const pyb::handle& value) {
    const auto v = number_tuple_argument(value, "vertex", 3);
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

}  // namespace

std::optional<std::string> apply_request(qv::viewer::Viewer& viewer, const std::string& text) {
    auto request = qv::viewer::ipc::protocol::decode_ipc_request(text);
    if (!request) throw pyb::value_error(request.error());
    auto translated = qv::viewer::ipc::protocol::ipc_request_to_viewer_cmd(*request);
    if (!translated) throw pyb::value_error(translated.error());
    if (!*translated) throw pyb::value_error("the request is answered by the server alone");
    return viewer.handle_cmd(std::move(**translated));
}

pyb::dict label_state(const qv::viewer::Viewer& viewer) {
    const qv::text::labels::LabelManager& store = viewer.labels().store();
    pyb::dict points;
    for (const auto& [id, label] : store.point_labels()) {
        pyb::dict d;
        d["text"] = label.text;
        d["world_pos"] = triple(label.world_pos);
        d["style"] = style_dict(label.style);
        d["visible"] = label.layout.visible;
        d["distance"] = label.layout.distance;
        const auto& r = label.layout.rect;
        d["rect"] = pyb::make_tuple(r.min_x, r.min_y, r.max_x, r.max_y);
        points[pyb::int_(id)] = d;
    }
    pyb::dict lines;
    for (const auto& [id, label] : store.line_labels()) {
        pyb::dict d;
        d["text"] = label.text;
        pyb::list polyline;
        for (const auto& p : label.polyline) polyline.append(triple(p));
        d["polyline"] = polyline;
        d["style"] = style_dict(label.style);
        d["placement"] = static_cast<std::uint32_t>(label.placement);
        d["repeat_distance"] = label.repeat_distance;
        lines[pyb::int_(id)] = d;
    }
    pyb::dict d;
    d["points"] = points;
    d["lines"] = lines;
    d["next_id"] = store.next_id();
    d["enabled"] = store.enabled;
    d["zoom"] = store.zoom;
    d["max_visible"] = store.max_visible;
    d["typography"] = pyb::make_tuple(store.typography.tracking, store.typography.line_height,
                                      store.typography.word_spacing, store.typography.kerning);
    d["declutter"] = pyb::make_tuple(store.declutter.algorithm, store.declutter.seed, store.declutter.max_iterations);
    d["placed_count"] = store.placed().size();
    d["layout_count"] = store.layout_count();
    d["selected"] = std::vector<std::uint64_t>(store.selected().begin(), store.selected().end());
    if (store.atlas) {
        const auto& a = *store.atlas;
        pyb::dict glyphs;
        for (const auto& [key, g] : a.glyphs) {
            pyb::dict gd;
            gd["uv"] = pyb::make_tuple(g.u0, g.v0, g.u1, g.v1);
            gd["code_point"] = g.code_point;
            gd["size"] = pyb::make_tuple(g.width, g.height);
            gd["offset"] = pyb::make_tuple(g.offset_x, g.offset_y);
            gd["advance"] = g.advance;
            glyphs[pyb::make_tuple(key.font_index, key.glyph_id)] = gd;
        }
        pyb::dict code_points;
        for (const auto& [cp, key] : a.code_points) code_points[pyb::int_(cp)] = pyb::make_tuple(key.font_index, key.glyph_id);
        pyb::dict ad;
        ad["glyphs"] = glyphs;
        ad["code_points"] = code_points;
        ad["size"] = pyb::make_tuple(a.width, a.height);
        ad["font_size"] = a.font_size;
        ad["line_height"] = a.line_height;
        ad["baseline"] = a.baseline;
        ad["channels"] = a.channels;
        ad["has_texture"] = viewer.labels().atlas_texture().has_value();
        ad["fonts"] = store.fonts ? store.fonts->sources() : std::vector<std::string>{};
        d["atlas"] = ad;
    } else {
        d["atlas"] = pyb::none();
    }
    return d;
}

pyb::list take_pick_events() {
    std::vector<render::picking::PickEvent> events;
    {
        auto& shared = qv::viewer::ipc_state::get_pick_events();
        std::lock_guard lock(shared.mutex);
        events.swap(shared.value);
    }
    pyb::list out;
    for (const auto& e : events) {
        pyb::dict d;
        static const char* kTypes[] = {"Click", "DoubleClick", "Hover", "LassoComplete"};
        d["event_type"] = kTypes[static_cast<int>(e.event_type)];
        d["screen_pos"] = pyb::make_tuple(e.screen_pos[0], e.screen_pos[1]);
        d["shift_held"] = e.shift_held;
        d["ctrl_held"] = e.ctrl_held;
        pyb::list results;
        for (const auto& hit : e.results) results.append(hit_dict(hit));
        d["results"] = results;
        out.append(d);
    }
    return out;
}

pyb::dict selection_state(const qv::viewer::Viewer& viewer) {
    const auto& selection = viewer.picking().system().selection();
    std::vector<std::uint32_t> ids;
    if (const auto active = selection.sets.find(selection.active_set); active != selection.sets.end())
        ids.assign(active->second.selected_ids.begin(), active->second.selected_ids.end());
    std::sort(ids.begin(), ids.end());
    pyb::dict d;
    d["active"] = ids;
    d["feature_id"] = viewer.picking().selected_feature_id();
    d["layer_name"] = viewer.picking().selected_layer_name();
    return d;
}

render::picking::LayerBvhData pick_layer_argument(const std::string& name, std::uint32_t layer_id,
                                          const pyb::handle& triangles, const pyb::handle& feature_ids) {
    render::picking::LayerBvhData layer;
    layer.name = name;
    layer.layer_id = layer_id;
    qv::mesh::bvh::BvhBounds bounds;
    for (const pyb::handle t : triangles.cast<pyb::list>()) {
        const pyb::list corners = t.cast<pyb::list>();
        if (corners.size() != 3) throw pyb::value_error("a triangle has three vertices");
        qv::mesh::bvh::Triangle triangle{vertex(corners[0]), vertex(corners[1]), vertex(corners[2])};
        for (const auto& v : {triangle.v0, triangle.v1, triangle.v2})
            for (int k = 0; k < 3; ++k) {
                bounds.min[k] = std::min(bounds.min[k], v[k]);
                bounds.max[k] = std::max(bounds.max[k], v[k]);
            }
        layer.triangles.push_back(triangle);
    }
    for (const pyb::handle id : feature_ids.cast<pyb::list>()) layer.feature_ids.push_back(u32_argument(id, "feature id"));
    qv::mesh::bvh::BvhNode leaf;
    leaf.bounds = bounds;
    leaf.kind = qv::mesh::bvh::BvhNode::kLeaf;
    leaf.first_or_left = 0;
    leaf.count_or_right = static_cast<std::uint32_t>(layer.triangles.size());
    layer.nodes.push_back(leaf);
    layer.bounds = bounds;
    return layer;
}

}  // namespace qv::py::viewer

#endif
