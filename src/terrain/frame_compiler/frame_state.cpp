#include "terrain/frame_compiler/frame_state.hpp"

#include <nlohmann/json.hpp>

#include "terrain/frame_compiler/field_access.hpp"
#include "terrain/frame_compiler/frame_seed.hpp"

namespace qv::terrain::frame_compiler {

namespace {

std::string indexed(const char* array, std::size_t index) {
    return std::string(array) + "[" + std::to_string(index) + "]";
}

Result<std::uint32_t> low_u32_member(const Json& object, const char* key, const char* name) {
    QV_FC_ASSIGN(value, u64_field(object, key, name));
    return static_cast<std::uint32_t>(value);
}

Result<std::vector<VidovezResidencyRecord>> read_residency(const Json& payload) {
    std::vector<VidovezResidencyRecord> records;
    const auto found = payload.find("residency");
    if (found == payload.end()) return records;
    if (!found->is_array()) return unexpected(frame_error("residency must be an array"));
    for (std::size_t i = 0; i < found->size(); ++i) {
        const Json& entry = (*found)[i];
        if (!entry.is_object()) return unexpected(frame_error(indexed("residency", i) + " must be an object"));
        QV_FC_ASSIGN(family_slot, low_u32_member(entry, "family_slot", "family_slot"));
        QV_FC_ASSIGN(material_index, low_u32_member(entry, "material_index", "material_index"));
        QV_FC_ASSIGN(x, low_u32_member(entry, "x", "x"));
        QV_FC_ASSIGN(y, low_u32_member(entry, "y", "y"));
        QV_FC_ASSIGN(mip_level, low_u32_member(entry, "mip_level", "mip_level"));
        records.push_back({family_slot, material_index, x, y, mip_level});
    }
    return records;
}

Result<std::vector<std::pair<std::uint32_t, float>>> read_levels(const Json& payload) {
    std::vector<std::pair<std::uint32_t, float>> levels;
    const auto found = payload.find("lod");
    if (found == payload.end()) return levels;
    if (!found->is_array()) return unexpected(frame_error("lod must be an array"));
    for (std::size_t i = 0; i < found->size(); ++i) {
        const Json& entry = (*found)[i];
        if (!entry.is_object()) return unexpected(frame_error(indexed("lod", i) + " must be an object"));
        QV_FC_ASSIGN(ring, low_u32_member(entry, "lod", "lod.lod"));
        QV_FC_ASSIGN(morph, f64_field(entry, "morph", "lod.morph"));
        levels.emplace_back(ring, static_cast<float>(morph));
    }
    return levels;
}

std::string label_text(std::size_t index) { return indexed("labels", index); }

Result<std::optional<std::uint64_t>> stored_label_frame(const Json& label, const char* key, std::size_t index) {
    const auto found = label.find(key);
    if (found == label.end() || found->is_null()) return std::optional<std::uint64_t>();
    if (!is_unsigned_integer(*found)) {
        return unexpected(frame_error(label_text(index) + "." + key + " must be null or integer"));
    }
    return std::optional<std::uint64_t>(as_u64(*found, key).value());
}

Result<std::string> stored_label_string(const Json& label, const char* key, std::size_t index) {
    QV_FC_ASSIGN(member, get_field(label, key));
    if (!member->is_string()) return unexpected(frame_error(label_text(index) + "." + key + " must be a string"));
    return member->get<std::string>();
}

Result<FrozenLabel> read_stored_label(const Json& label, std::size_t index) {
    if (!label.is_object()) return unexpected(frame_error(label_text(index) + " must be an object"));
    FrozenLabel out;
    QV_FC_ASSIGN(appearance, stored_label_frame(label, "appearance_frame", index));
    QV_FC_ASSIGN(disappearance, stored_label_frame(label, "disappearance_frame", index));
    QV_FC_ASSIGN(layer_id, stored_label_string(label, "layer_id", index));
    QV_FC_ASSIGN(label_id, stored_label_string(label, "label_id", index));
    QV_FC_ASSIGN(visible, get_field(label, "visible"));
    if (!visible->is_boolean()) return unexpected(frame_error(label_text(index) + ".visible must be a bool"));
    QV_FC_ASSIGN(alpha, f64_field(label, "alpha", "labels.alpha"));
    const auto payload = label.find("payload");
    out.appearance_frame = appearance;
    out.disappearance_frame = disappearance;
    out.layer_id = std::move(layer_id);
    out.label_id = std::move(label_id);
    out.visible = visible->get<bool>();
    out.alpha = alpha;
    out.payload = std::make_shared<const Json>(payload == label.end() ? Json(nullptr) : *payload);
    return out;
}

}  // namespace

Result<VidovezFrameState> parse_state(const Json& payload) {
    VidovezFrameState state;
    QV_FC_ASSIGN(frame_index, u64_field(payload, "frame_index", "frame_index"));
    QV_FC_ASSIGN(base_seed, u64_field(payload, "base_seed", "base_seed"));
    QV_FC_ASSIGN(seed, u64_field(payload, "frame_seed", "frame_seed"));
    if (seed != frame_seed(base_seed, frame_index)) {
        return unexpected(frame_error("compiled frame_seed does not match base_seed/frame_index"));
    }
    QV_FC_ASSIGN(samples, u64_field(payload, "samples", "samples"));
    QV_FC_ASSIGN(residency, read_residency(payload));
    QV_FC_ASSIGN(lod, read_levels(payload));
    state.frame_index = frame_index;
    state.base_seed = base_seed;
    state.frame_seed = seed;
    state.samples = samples;
    state.residency = std::move(residency);
    state.lod = std::move(lod);
    return state;
}

Result<FrozenLabelSet> parse_frozen_label_set(const Json& payload) {
    FrozenLabelSet set;
    QV_FC_ASSIGN(labels, get_field(payload, "labels"));
    if (!labels->is_array()) return unexpected(frame_error("labels must be an array"));
    for (std::size_t i = 0; i < labels->size(); ++i) {
        QV_FC_ASSIGN(label, read_stored_label((*labels)[i], i));
        set.labels.push_back(std::move(label));
    }
    QV_FC_ASSIGN(bytes, canonical_json_bytes(*labels));
    const std::string hash = sha256_hex(bytes);
    QV_FC_ASSIGN(stored, get_field(payload, "label_set_hash"));
    if (!stored->is_string()) return unexpected(frame_error("label_set_hash must be a string"));
    if (stored->get_ref<const std::string&>() != hash) {
        return unexpected(frame_error("label_set_hash does not match the canonical label set"));
    }
    set.hash = hash;
    return set;
}

}  // namespace qv::terrain::frame_compiler
