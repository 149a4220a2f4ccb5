#include "terrain/frame_compiler/labels.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "terrain/frame_compiler/field_access.hpp"
#include "foundation/util/number_text.hpp"

namespace qv::terrain::frame_compiler {

namespace {

std::string scene_label_text(std::size_t index) { return "scene.labels[" + std::to_string(index) + "]"; }

// "appearance_frame" or "disappearance_frame": absent and null mean none.
Result<std::optional<std::uint64_t>> optional_label_frame(const Json& label, const char* key,
                                                                std::size_t index) {
    const auto found = label.find(key);
    if (found == label.end() || found->is_null()) return std::optional<std::uint64_t>();
    if (!is_unsigned_integer(*found)) {
        return unexpected(frame_error(scene_label_text(index) + "." + key + " must be null or integer"));
    }
    return std::optional<std::uint64_t>(as_u64(*found, key).value());
}

Result<std::string> label_string(const Json& label, const char* key, std::size_t index) {
    QV_FC_ASSIGN(member, get_field(label, key));
    if (!member->is_string()) return unexpected(frame_error(scene_label_text(index) + "." + key + " must be a string"));
    return member->get<std::string>();
}

Result<FrozenLabel> read_scene_label(const Json& label, std::size_t index, std::uint64_t frame_index,
                                           std::uint64_t fade_frames) {
    if (!label.is_object()) return unexpected(frame_error(scene_label_text(index) + " must be an object"));
    FrozenLabel out;
    QV_FC_ASSIGN(layer_id, label_string(label, "layer_id", index));
    QV_FC_ASSIGN(label_id, label_string(label, "label_id", index));
    QV_FC_ASSIGN(visible, get_field(label, "visible"));
    if (!visible->is_boolean()) return unexpected(frame_error(scene_label_text(index) + ".visible must be a bool"));
    QV_FC_ASSIGN(appearance, optional_label_frame(label, "appearance_frame", index));
    QV_FC_ASSIGN(disappearance, optional_label_frame(label, "disappearance_frame", index));
    if (appearance && disappearance && *appearance >= *disappearance) {
        return unexpected(frame_error(scene_label_text(index) + " appearance_frame " + std::to_string(*appearance) +
                                      " >= disappearance_frame " + std::to_string(*disappearance)));
    }
    const auto payload = label.find("payload");
    QV_FC_ASSIGN(payload_value, normalize_value(payload == label.end() ? Json(nullptr) : *payload));

    out.layer_id = std::move(layer_id);
    out.label_id = std::move(label_id);
    out.visible = visible->get<bool>();
    out.appearance_frame = appearance;
    out.disappearance_frame = disappearance;
    out.payload = std::make_shared<const Json>(std::move(payload_value));
    out.alpha = label_alpha(out.visible, frame_index, fade_frames, appearance, disappearance);
    return out;
}

Json optional_frame_json(std::optional<std::uint64_t> frame) { return frame ? Json(*frame) : Json(nullptr); }

}  // namespace

Result<std::uint64_t> label_fade_frames(const Json& scene) {
    const auto found = scene.find("label_fade_frames");
    if (found == scene.end() || found->is_null()) return std::uint64_t{8};
    if (is_unsigned_integer(*found)) {
        const std::uint64_t frames = as_u64(*found, "label_fade_frames").value();
        if (frames >= 1) return frames;
    }
    return unexpected(frame_error("scene.label_fade_frames must be null or an integer >= 1"));
}

double label_alpha(bool visible, std::uint64_t frame, std::uint64_t fade_frames,
                   std::optional<std::uint64_t> appearance, std::optional<std::uint64_t> disappearance) {
    if (!visible) return 0.0;
    if (appearance && frame < *appearance) return 0.0;
    if (disappearance && frame >= *disappearance) return 0.0;
    const double fade = static_cast<double>(fade_frames);
    const double fade_in =
        appearance ? std::min((static_cast<double>(frame) - static_cast<double>(*appearance) + 1.0) / fade, 1.0) : 1.0;
    double alpha = fade_in;
    if (disappearance) alpha = std::min(alpha, static_cast<double>(*disappearance - frame) / fade);
    return std::clamp(alpha, 0.0, 1.0);
}

Result<std::vector<FrozenLabel>> parse_labels(const Json& scene, std::uint64_t frame_index) {
    QV_FC_ASSIGN(fade_frames, label_fade_frames(scene));
    std::vector<FrozenLabel> labels;
    const auto found = scene.find("labels");
    if (found == scene.end()) return labels;
    if (!found->is_array()) return unexpected(frame_error("scene.labels must be an array"));
    labels.reserve(found->size());
    for (std::size_t i = 0; i < found->size(); ++i) {
        QV_FC_ASSIGN(label, read_scene_label((*found)[i], i, frame_index, fade_frames));
        labels.push_back(std::move(label));
    }
    // std::string compares bytes as unsigned values, a proper prefix first.
    std::stable_sort(labels.begin(), labels.end(), [](const FrozenLabel& a, const FrozenLabel& b) {
        if (a.layer_id != b.layer_id) return a.layer_id < b.layer_id;
        return a.label_id < b.label_id;
    });
    const auto duplicate = std::adjacent_find(labels.begin(), labels.end(), [](const FrozenLabel& a, const FrozenLabel& b) {
        return a.layer_id == b.layer_id && a.label_id == b.label_id;
    });
    if (duplicate != labels.end()) {
        return unexpected(frame_error("scene.labels contains duplicate (layer_id, label_id) entries"));
    }
    return labels;
}

Json label_entries(const std::vector<FrozenLabel>& labels) {
    Json entries = Json::array();
    for (const FrozenLabel& label : labels) {
        Json entry = Json::object();
        entry["alpha"] = label.alpha;
        entry["appearance_frame"] = optional_frame_json(label.appearance_frame);
        entry["disappearance_frame"] = optional_frame_json(label.disappearance_frame);
        entry["label_id"] = label.label_id;
        entry["layer_id"] = label.layer_id;
        entry["payload"] = label.payload ? *label.payload : Json(nullptr);
        entry["visible"] = label.visible;
        entries.push_back(std::move(entry));
    }
    return entries;
}

Result<Json> clipmap_levels(const Json& scene) {
    Json levels = Json::array();
    const auto found = scene.find("clipmap");
    if (found == scene.end() || found->is_null()) return levels;
    if (!found->is_object()) return unexpected(frame_error("scene.clipmap must be an object or null"));
    const Json& clipmap = *found;

    QV_FC_ASSIGN(ring_count, u64_field(clipmap, "ring_count", "clipmap.ring_count"));
    if (ring_count < 1 || ring_count > 31) {
        return unexpected(frame_error("clipmap.ring_count must be in [1, 31], got " + std::to_string(ring_count)));
    }
    QV_FC_ASSIGN(morph_range, f64_field(clipmap, "morph_range", "clipmap.morph_range"));
    if (!(morph_range >= 0.0 && morph_range <= 1.0)) {
        return unexpected(frame_error("clipmap.morph_range must be in [0, 1], got " + foundation::util::plain_number(morph_range)));
    }
    QV_FC_ASSIGN(terrain_span, f64_field(clipmap, "terrain_span", "clipmap.terrain_span"));
    if (!(terrain_span > 0.0)) return unexpected(frame_error("clipmap.terrain_span must be positive"));
    QV_FC_ASSIGN(camera_distance, f64_field(clipmap, "camera_distance", "clipmap.camera_distance"));
    if (!(camera_distance >= 0.0)) return unexpected(frame_error("clipmap.camera_distance must be non-negative"));

    for (std::uint64_t ring = 0; ring < ring_count; ++ring) {
        double morph = 0.0;
        if (morph_range != 0.0) {
            // Each ring covers half the extent of the one inside it and morphs
            // across the outer `morph_range` share of it.
            const double extent = terrain_span / std::ldexp(1.0, static_cast<int>(ring));
            const double band = std::max(extent * morph_range, std::ldexp(1.0, -52));
            morph = std::clamp((camera_distance - (extent - band)) / band, 0.0, 1.0);
        }
        Json level = Json::object();
        level["lod"] = ring;
        level["morph"] = morph;
        level["tile_id"] = "clipmap:ring:" + std::to_string(ring);
        levels.push_back(std::move(level));
    }
    return levels;
}

}  // namespace qv::terrain::frame_compiler
