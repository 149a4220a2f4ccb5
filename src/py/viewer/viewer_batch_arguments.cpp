/*
 * Turns Python dicts into viewer commands, and the viewer's point cloud back into a dict, when the
 * test hooks are compiled in. A batch is converted item by item: command_argument tries its
 * hand-written names first, then the remote commands generated from the command list, then the
 * commands that can be made by name alone, and raises ValueError if none matches. Because the
 * first match wins, a hand-written branch hides a remote command of the same name. In the other
 * direction, point_cloud_state copies records and settings into fresh numpy arrays and plain
 * values.
 */
#include "py/viewer/viewer_batch_arguments.hpp"

#ifdef QUARVEX_TEST_HOOKS

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "py/arguments.hpp"
#include "viewer/core/pointcloud_state.hpp"
#include "viewer/commands/field_fallback.hpp"
#include "viewer/ipc/protocol/remote_commands.hpp"
#include "viewer/pointcloud/color_mode.hpp"

namespace qv::py::viewer {

namespace {

using namespace qv::viewer;

// Keeps double precision, where vecf below narrows each number to float; positions and targets use
// this one, colours the other.
std::array<double, 3> vec3d(const pyb::handle& v, const char* name) {
    auto n = number_tuple_argument(v, name, 3);
    return {n[0], n[1], n[2]};
}

template <std::size_t N>
std::array<float, N> vecf(const pyb::handle& v, const char* name) {
    auto n = number_tuple_argument(v, name, N);
    std::array<float, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<float>(n[i]);
    return out;
}

// A missing key and an explicit None both mean "not given", while zero is a real value: {"phi":
// 0.0} yields 0.0 and {"phi": None} yields nothing.
std::optional<float> opt_float(const pyb::dict& d, const char* key) {
    if (!d.contains(key) || d[key].is_none()) return std::nullopt;
    return float_argument(d[key], key);
}

pyb::tuple tuple3(const foundation::math::DVec3& v) { return pyb::make_tuple(v[0], v[1], v[2]); }

// A command sent under its own remote name, given as a dict of its fields:
// each is read as its type, and one left out takes its list entry's default
// or stays at its zero value (the tests build partial commands on purpose).
template <class T>
void take_field(const pyb::dict& d, const char* name, T& out, T (*fallback)()) {
    // A key that is present always goes through the cast, even when its value is None; whether
    // None is accepted then depends on the field's type. With no key and a null fallback, `out`
    // keeps the value it came with.
    if (d.contains(name)) {
        out = d[name].cast<T>();
    } else if (fallback) {
        out = fallback();
    }
}

// Left undefined on purpose of lookup: only commands in the command list get a specialization, so
// a remote command without an entry there fails to compile.
template <class Command>
struct DictFields;

// These macros turn each entry of the included command list into one specialization: QV_COMMAND
// opens `take`, each QV_FIELD adds one read, and QV_COMMAND_END returns the command and closes the
// braces. `take` is itself a template, so its casts are compiled only for the commands that
// remote_command_of calls it on.
#define QV_COMMAND(Name, Route, Layout)                                      \
    template <>                                                              \
    struct DictFields<qv::viewer::commands::cmd::Name> {                     \
        template <class C = qv::viewer::commands::cmd::Name>                 \
        static qv::viewer::commands::ViewerCmd take([[maybe_unused]] const pyb::dict& d) { \
            C out{};
// The dict key is the member's own name, so renaming a member in the list also renames the key
// that callers must send.
#define QV_FIELD(member, ...) take_field(d, #member, out.member, QV_FIELD_FALLBACK(C, member));
#define QV_COMMAND_END                                  \
    return qv::viewer::commands::ViewerCmd{std::move(out)}; \
    }                                                   \
    };
#include "viewer/commands/command_list.inc"

// The tuple pointer only carries the list of types for deduction and is never dereferenced, which
// is why the caller can pass null.
template <class... Remote>
std::optional<qv::viewer::commands::ViewerCmd> remote_command_of(std::string_view name, const pyb::dict& d,
                                                                 std::tuple<Remote...>*) {
    std::optional<qv::viewer::commands::ViewerCmd> out;
    // The fold compares the name with each type in turn and stops at the first match, since the
    // comma expression yields true once `out` is filled. With no match `out` stays empty.
    static_cast<void>(((name == Remote::kName ? (out = DictFields<Remote>::take(d), true) : false) || ...));
    return out;
}

std::optional<qv::viewer::commands::ViewerCmd> remote_command_named(std::string_view name, const pyb::dict& d) {
    return remote_command_of(name, d, static_cast<qv::viewer::ipc::protocol::RemoteCommands*>(nullptr));
}

}  // namespace

// Required fields are read straight from the dict, so a missing one raises KeyError; optional ones
// are guarded by a contains check or opt_float.
qv::viewer::commands::ViewerCmd command_argument(const pyb::handle& value) {
    const pyb::dict d = value.cast<pyb::dict>();
    const std::string name = text_argument(d["cmd"], "cmd");
    if (name == "LoadPointCloud") {
        qv::viewer::commands::cmd::LoadPointCloud c;
        c.path = text_argument(d["path"], "path");
        // The key alone decides here: without it the struct's own default stays, but an explicit
        // None is passed on to float_argument and not treated as absent.
        if (d.contains("point_size")) c.point_size = float_argument(d["point_size"], "point_size");
        if (d.contains("max_points")) c.max_points = u64_argument(d["max_points"], "max_points");
        if (d.contains("color_mode")) c.color_mode = optional_text_argument(d["color_mode"], "color_mode");
        return qv::viewer::commands::ViewerCmd{std::move(c)};
    }
    if (name == "SetPointCloudParams") {
        qv::viewer::commands::cmd::SetPointCloudParams c;
        // Fields left out stay unset in the command, which keeps "not given" apart from a given
        // zero.
        c.point_size = opt_float(d, "point_size");
        if (d.contains("visible")) c.visible = bool_argument(d["visible"], "visible");
        if (d.contains("color_mode")) c.color_mode = optional_text_argument(d["color_mode"], "color_mode");
        c.phi = opt_float(d, "phi");
        c.theta = opt_float(d, "theta");
        c.radius = opt_float(d, "radius");
        return qv::viewer::commands::ViewerCmd{std::move(c)};
    }
    if (name == "SetTaaEnabled") return qv::viewer::commands::ViewerCmd{qv::viewer::commands::cmd::SetTaaEnabled{bool_argument(d["enabled"], "enabled")}};
    if (name == "SetTaaParams") {
        qv::viewer::commands::cmd::SetTaaParams c;
        c.history_weight = opt_float(d, "history_weight");
        c.jitter_scale = opt_float(d, "jitter_scale");
        // None counts as left out here, matching what opt_float does for the two numbers above.
        if (d.contains("enable_jitter") && !d["enable_jitter"].is_none())
            c.enable_jitter = bool_argument(d["enable_jitter"], "enable_jitter");
        return qv::viewer::commands::ViewerCmd{std::move(c)};
    }
    if (name == "SetTerrainCamera") {
        qv::viewer::commands::cmd::SetTerrainCamera c;
        // A partial camera is filled up with fixed values: {"cmd": "SetTerrainCamera", "phi_deg":
        // 30} gives phi 30, theta 45, radius 1000 and field of view 45.
        c.phi_deg = d.contains("phi_deg") ? float_argument(d["phi_deg"], "phi_deg") : 0.0f;
        c.theta_deg = d.contains("theta_deg") ? float_argument(d["theta_deg"], "theta_deg") : 45.0f;
        c.radius = d.contains("radius") ? float_argument(d["radius"], "radius") : 1000.0f;
        c.fov_deg = d.contains("fov_deg") ? float_argument(d["fov_deg"], "fov_deg") : 45.0f;
        if (d.contains("target")) c.target = vec3d(d["target"], "target");
        return qv::viewer::commands::ViewerCmd{std::move(c)};
    }
    if (name == "SetTerrain") {
        qv::viewer::commands::cmd::SetTerrain c;
        // Only the fields named in the dict are set, so a test can send a single change such as
        // {"sun_azimuth": 90}.
        c.phi = opt_float(d, "phi");
        c.theta = opt_float(d, "theta");
        c.radius = opt_float(d, "radius");
        c.fov = opt_float(d, "fov");
        c.sun_azimuth = opt_float(d, "sun_azimuth");
        c.sun_elevation = opt_float(d, "sun_elevation");
        c.sun_intensity = opt_float(d, "sun_intensity");
        c.ambient = opt_float(d, "ambient");
        c.zscale = opt_float(d, "zscale");
        c.shadow = opt_float(d, "shadow");
        c.water_level = opt_float(d, "water_level");
        if (d.contains("background")) c.background = vecf<3>(d["background"], "background");
        if (d.contains("water_color")) c.water_color = vecf<3>(d["water_color"], "water_color");
        if (d.contains("target")) c.target = vec3d(d["target"], "target");
        return qv::viewer::commands::ViewerCmd{std::move(c)};
    }
    if (name == "AddVectorOverlay") {
        // The positions only (any float, NaN too), each vertex white with
        // feature id 1; a remote request cannot carry a NaN.
        qv::viewer::commands::cmd::AddVectorOverlay c;
        c.name = text_argument(d["name"], "name");
        // The cast demands a real Python list, so a tuple of positions is refused; an empty list
        // gives an overlay without vertices.
        for (const pyb::handle p : d["positions"].cast<pyb::list>()) {
            qv::viewer::commands::ViewerVectorVertex v;
            v.position = vec3d(p, "position");
            v.color = {1.0f, 1.0f, 1.0f, 1.0f};
            v.feature_id = 1;
            c.vertices.push_back(v);
        }
        c.primitive = d.contains("primitive") ? text_argument(d["primitive"], "primitive") : "triangles";
        c.opacity = 1.0f;
        return qv::viewer::commands::ViewerCmd{std::move(c)};
    }
    if (name == "LoadTerrain") {
        qv::viewer::commands::cmd::LoadTerrain c;
        c.path = text_argument(d["path"], "path");
        return qv::viewer::commands::ViewerCmd{std::move(c)};
    }
    if (name == "AddLabel") {
        qv::viewer::commands::cmd::AddLabel c;
        // Only the position is read from the dict; the label's other fields keep the struct's
        // defaults, whatever else the dict holds.
        c.world_pos = vec3d(d["world_pos"], "world_pos");
        return qv::viewer::commands::ViewerCmd{std::move(c)};
    }
    // The generic reader comes after the branches above, so their defaults and checks hold for the
    // names they handle.
    if (auto command = remote_command_named(name, d)) return std::move(*command);
    // The last resort looks at the name alone; any other keys in the dict are ignored.
    auto command = qv::viewer::commands::default_command_named(name);
    if (!command) throw pyb::value_error("unknown command '" + name + "'");
    return std::move(*command);
}

std::vector<qv::viewer::commands::ViewerCmd> batch_argument(const pyb::handle& value) {
    std::vector<qv::viewer::commands::ViewerCmd> out;
    // The first item that fails to convert raises out of the loop, so a caller gets either the
    // whole batch in list order or nothing.
    for (const pyb::handle item : value.cast<pyb::list>()) out.push_back(command_argument(item));
    return out;
}

// Returns None when no point cloud is loaded. Otherwise the arrays are copies, so later changes in
// the viewer do not show in a dict already returned.
pyb::object point_cloud_state(const qv::viewer::Viewer& v) {
    const auto& pc = v.point_cloud();
    if (!pc) return pyb::none();
    const pyb::ssize_t n = static_cast<pyb::ssize_t>(pc->records.size());
    pyb::array_t<double> positions({n, pyb::ssize_t{3}});
    pyb::array_t<float> elevation(n), intensity(n), size(n);
    pyb::array_t<float> color({n, pyb::ssize_t{3}});
    for (pyb::ssize_t i = 0; i < n; ++i) {
        // Each record is split over parallel arrays, so row i of every array describes the same
        // point.
        const auto& r = pc->records[static_cast<std::size_t>(i)];
        for (int k = 0; k < 3; ++k) {
            positions.mutable_at(i, k) = r.position[k];
            color.mutable_at(i, k) = r.color[k];
        }
        elevation.mutable_at(i) = r.elevation;
        intensity.mutable_at(i) = r.intensity;
        size.mutable_at(i) = r.size;
    }
    // The instance data is returned as one flat run of floats, without a row per instance.
    pyb::array_t<float> instances(static_cast<pyb::ssize_t>(pc->instances.size()));
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!pc->instances.empty())
        std::memcpy(instances.mutable_data(), pc->instances.data(), pc->instances.size() * sizeof(float));
    pyb::dict d;
    d["positions"] = positions;
    d["elevation"] = elevation;
    d["color"] = color;
    d["intensity"] = intensity;
    d["size"] = size;
    d["instances"] = instances;
    d["order_length"] = pc->order.size();
    d["instance_count"] = pc->instance_count;
    d["visible_count"] = pc->visible_count;
    d["has_instance_buffer"] = pc->instance_buffer.has_value();
    // Zero is reported when there is no buffer; has_instance_buffer tells that case apart.
    d["instance_buffer_size"] = pc->instance_buffer ? pc->instance_buffer->size() : 0;
    d["bounds_min"] = tuple3(pc->bounds_min);
    d["bounds_max"] = tuple3(pc->bounds_max);
    d["center"] = tuple3(pc->center);
    d["render_anchor"] = tuple3(pc->render_anchor);
    d["extent"] = pc->extent;
    d["point_size"] = pc->settings.point_size;
    d["visible"] = pc->settings.visible;
    d["color_mode"] = std::string(qv::viewer::pointcloud::color_mode_name(pc->settings.color_mode));
    d["phi"] = pc->settings.phi;
    d["theta"] = pc->settings.theta;
    d["radius"] = pc->settings.radius;
    d["has_rgb"] = pc->has_rgb;
    d["has_intensity"] = pc->has_intensity;
    return d;
}

}  // namespace qv::py::viewer

#endif
