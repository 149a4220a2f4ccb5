/*
 * Builds replies and turns them into JSON text from the inside out: small functions return
 * finished JSON for one record, and the enclosing writer inserts that text as it stands. A string
 * must therefore be quoted exactly once, at the point where it enters. The reply builders fill in
 * just the fields that apply, and the encoder writes a member for each field that is present.
 * Validity of the text is checked once, on the finished line, so the smaller functions do not
 * check it themselves.
 */
#include "viewer/ipc/server/ipc_response.hpp"

#include <array>
#include <type_traits>

#include "foundation/util/json_text.hpp"
#include "foundation/util/unicode_text.hpp"
#include "viewer/ipc_records/volumetrics_report.hpp"

namespace qv::viewer::ipc::server {

namespace {

namespace json = foundation::util::json;

std::string boolean(bool value) { return value ? "true" : "false"; }

// An empty list is written as an empty array, so the member holding it stays present.
std::string strings(const std::vector<std::string>& values) {
    json::ArrayWriter array;
    for (const std::string& v : values) array.item(json::quote(v));
    return array.finish();
}

std::string_view event_type_name(render::picking::PickEventType type) {
    switch (type) {
        case render::picking::PickEventType::Click: return "Click";
        case render::picking::PickEventType::DoubleClick: return "DoubleClick";
        case render::picking::PickEventType::Hover: return "Hover";
        case render::picking::PickEventType::LassoComplete: return "LassoComplete";
    }
    // Reached when the value matches none of the cases. Leaving out a default label lets compilers
    // warn when an enumerator is added without a name here.
    return "Click";
}

// Missing terrain data is written as an explicit null, unlike the optional names and descriptions
// further down, which are left out. A client can thus rely on all six members being there for a
// hit.
std::string pick_result_json(const render::picking::RichPickResult& hit) {
    json::ObjectWriter attributes;
    // Attribute values go out as JSON strings even when they look numeric: the text 12 becomes
    // "12".
    for (const auto& [key, value] : hit.attributes) attributes.member(key, json::quote(value));
    std::string terrain = "null";
    if (hit.terrain_info) {
        json::ObjectWriter info;
        info.member("elevation", json::number_or_null(hit.terrain_info->elevation));
        info.member("slope", json::number_or_null(hit.terrain_info->slope));
        info.member("aspect", json::number_or_null(hit.terrain_info->aspect));
        info.member("normal", json::number_array(hit.terrain_info->normal));
        terrain = info.finish();
    }
    json::ObjectWriter o;
    o.member("feature_id", json::unsigned_number(hit.feature_id));
    o.member("layer_name", json::quote(hit.layer_name));
    o.member("world_pos", json::number_array(hit.world_pos));
    o.member("attributes", attributes.finish());
    o.member("terrain_info", terrain);
    o.member("hit_distance", json::number_or_null(hit.hit_distance));
    return o.finish();
}

// An event that hit nothing still carries `results`, as an empty array.
std::string pick_event_json(const render::picking::PickEvent& event) {
    json::ArrayWriter results;
    for (const render::picking::RichPickResult& hit : event.results) results.item(pick_result_json(hit));
    json::ObjectWriter o;
    o.member("event_type", json::quote(event_type_name(event.event_type)));
    o.member("screen_pos", json::number_array(event.screen_pos));
    o.member("shift_held", boolean(event.shift_held));
    o.member("ctrl_held", boolean(event.ctrl_held));
    o.member("results", results.finish());
    return o.finish();
}

// `pending` is written in both cases and tells the client whether to look further; a path or name
// appears when it was set, so a load request shows a path and no name.
std::string bundle_request_json(const BundleRequestReply& request) {
    json::ObjectWriter o;
    o.member("pending", boolean(request.pending));
    if (request.path) o.member("path", json::quote(*request.path));
    if (request.name) o.member("name", json::quote(*request.name));
    return o.finish();
}

// A variant without a name or description omits that member, while its layer list and preset flag
// are written regardless.
std::string variant_json(const ipc_state::SceneVariantSummary& variant) {
    json::ObjectWriter o;
    o.member("id", json::quote(variant.id));
    if (variant.name) o.member("name", json::quote(*variant.name));
    if (variant.description) o.member("description", json::quote(*variant.description));
    o.member("active_layer_ids", strings(variant.active_layer_ids));
    o.member("has_preset", boolean(variant.has_preset));
    return o.finish();
}

std::string layer_json(const ipc_state::ReviewLayerSummary& layer) {
    json::ObjectWriter o;
    o.member("id", json::quote(layer.id));
    if (layer.name) o.member("name", json::quote(*layer.name));
    if (layer.description) o.member("description", json::quote(*layer.description));
    o.member("raster_overlay_count", json::unsigned_number(layer.raster_overlay_count));
    o.member("vector_overlay_count", json::unsigned_number(layer.vector_overlay_count));
    o.member("label_count", json::unsigned_number(layer.label_count));
    o.member("scatter_batch_count", json::unsigned_number(layer.scatter_batch_count));
    return o.finish();
}

// `write` must return complete JSON for one item, since the array inserts it unquoted. An empty
// vector gives an empty array, which tells the client that the query was answered and found
// nothing; an absent optional is handled by the caller and writes no member at all.
template <class T, class Write>
std::string list_json(const std::vector<T>& items, Write write) {
    json::ArrayWriter array;
    for (const T& item : items) array.item(write(item));
    return array.finish();
}

// The optional request id of the commands that echo it.
std::optional<std::uint64_t> echoed_id(const protocol::IpcRequest& request) {
    return std::visit(
        [](const auto& members) -> std::optional<std::uint64_t> {
            using T = std::decay_t<decltype(members)>;
            namespace cmd = commands::cmd;
            // The `if constexpr` discards its body for the other alternatives, so they need no
            // `id` member to compile. A further command that should echo its id has to be added to
            // this list, or its reply goes out without one and nothing reports it.
            if constexpr (std::is_same_v<T, cmd::AddVectorOverlay> || std::is_same_v<T, cmd::AddLabel> ||
                          std::is_same_v<T, cmd::AddLineLabel> || std::is_same_v<T, cmd::AddCurvedLabel> ||
                          std::is_same_v<T, cmd::AddCallout>) {
                // The test is for presence, not value, so an id of 0 is echoed too. Widening to 64
                // bits gives the commands one common return type.
                if (members.id) return std::uint64_t{*members.id};
            }
            return std::nullopt;
        },
        request.members);
}

}  // namespace

// The request's id is not passed in, so a failure built here carries none even when the client
// sent one.
IpcResponse failure_response(std::string error) {
    IpcResponse response;
    response.ok = false;
    response.error = std::move(error);
    return response;
}

IpcResponse decoding_error_response(const std::string& decoder_text) {
    return failure_response("JSON parse error: " + decoder_text);
}

// `ok` keeps its default of true, and for commands that echo no id the encoded reply is just
// {"ok":true}.
IpcResponse success_response_for_request(const protocol::IpcRequest& request) {
    IpcResponse response;
    response.id = echoed_id(request);
    return response;
}

// Presence of a field, not its content, decides whether it is written, so an empty error text or
// empty list still appears. The order of these statements is the member order on the wire.
std::string encode_response(const IpcResponse& r) {
    json::ObjectWriter o;
    o.member("ok", boolean(r.ok));
    if (r.error) o.member("error", json::quote(*r.error));
    if (r.id) o.member("id", json::unsigned_number(*r.id));
    if (r.stats) o.member("stats", ipc_state::viewer_stats_json(*r.stats));
    if (r.pick_events) o.member("pick_events", list_json(*r.pick_events, pick_event_json));
    if (r.lasso_state) o.member("lasso_state", json::quote(*r.lasso_state));
    if (r.bundle_request) o.member("bundle_request", bundle_request_json(*r.bundle_request));
    if (r.terrain_volumetrics_report)
        o.member("terrain_volumetrics_report", ipc_records::volumetrics_report_json(*r.terrain_volumetrics_report));
    if (r.scene_variants) o.member("scene_variants", list_json(*r.scene_variants, variant_json));
    if (r.review_layers) o.member("review_layers", list_json(*r.review_layers, layer_json));
    // Two levels of optional separate three cases: outer empty means another kind of reply and no
    // member, outer set with inner empty means no active variant and writes null, and both set
    // writes the quoted id. Testing just the inner level would lose the null answer.
    if (r.active_scene_variant)
        o.member("active_scene_variant", r.active_scene_variant->has_value() ? json::quote(**r.active_scene_variant) : "null");
    std::string text = o.finish();
    // Strings are copied byte for byte; text that is not UTF-8 would make the
    // line no JSON at all.
    if (!foundation::util::is_valid_utf8(text)) return R"({"ok":false})";
    return text;
}

}  // namespace qv::viewer::ipc::server
