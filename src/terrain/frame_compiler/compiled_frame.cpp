#include "terrain/frame_compiler/compiled_frame.hpp"

#include <nlohmann/json.hpp>

#include "terrain/frame_compiler/field_access.hpp"

namespace qv::terrain::frame_compiler {

CompiledFrame::CompiledFrame(std::string canonical_text, VidovezFrameState state, FrozenLabelSet labels,
                             foundation::memory::ResourceHandle booking, std::shared_ptr<const Json> payload)
    : canonical_text_(std::move(canonical_text)),
      state_(std::move(state)),
      labels_(std::move(labels)),
      booking_(std::move(booking)),
      payload_(std::move(payload)) {}

Result<CompiledFrame> CompiledFrame::finish(std::string canonical_text, Json payload, VidovezFrameState state) {
    QV_FC_ASSIGN(labels, parse_frozen_label_set(payload));
    // Booked last, so that a refused frame never holds memory.
    QV_FC_ASSIGN(booking, tracked_payload_handle(canonical_text.size()));
    return CompiledFrame(std::move(canonical_text), std::move(state), std::move(labels), std::move(booking),
                         std::make_shared<const Json>(std::move(payload)));
}

Result<CompiledFrame> CompiledFrame::compile(std::uint64_t frame_index, std::uint64_t base_seed,
                                                   std::uint32_t samples, const Json& camera, const Json& scene) {
    QV_FC_ASSIGN(payload, build_payload(frame_index, base_seed, samples, camera, scene));
    QV_FC_ASSIGN(text, canonical_json_string(payload));
    if (!payload.is_object()) return unexpected(frame_error("compiled payload must be an object"));
    QV_FC_ASSIGN(state, parse_state(payload));
    return finish(std::move(text), std::move(payload), std::move(state));
}

Result<CompiledFrame> CompiledFrame::compile_texts(std::uint64_t frame_index, std::uint64_t base_seed,
                                                         std::uint32_t samples, std::string_view camera_json,
                                                         std::string_view scene_json) {
    // The payload holds the camera and the scene one level down: measured
    // there, so that every frame compiled here can be read back.
    constexpr std::size_t kPayloadLevels = 1;
    auto camera = parse_json_text(camera_json, kPayloadLevels);
    if (!camera) return unexpected(std::move(camera).error().with_context("camera_json parse failed"));
    auto scene = parse_json_text(scene_json, kPayloadLevels);
    if (!scene) return unexpected(std::move(scene).error().with_context("scene_json parse failed"));
    return compile(frame_index, base_seed, samples, *camera, *scene);
}

Result<CompiledFrame> CompiledFrame::from_canonical(std::string_view text) {
    auto parsed = parse_json_text(text);
    if (!parsed) return unexpected(std::move(parsed).error().with_context("compiled frame JSON parse failed"));
    QV_FC_ASSIGN(payload, normalize_value(*parsed));
    if (!payload.is_object()) return unexpected(frame_error("compiled frame payload must be an object"));

    QV_FC_ASSIGN(schema, get_field(payload, "schema"));
    if (!schema->is_string()) return unexpected(frame_error("compiled frame schema must be a string"));
    if (schema->get_ref<const std::string&>() != kCompiledFrameSchema) {
        return unexpected(frame_error("unsupported compiled frame schema '" + schema->get<std::string>() + "'"));
    }
    QV_FC_ASSIGN(state, parse_state(payload));
    QV_FC_ASSIGN(camera, get_field(payload, "camera"));
    QV_FC_ASSIGN(scene, get_field(payload, "scene"));

    // Everything else in the text -- hashes, derived sections, the engine
    // revision, the canonical spelling itself -- is proven by rebuilding.
    QV_FC_ASSIGN(rebuilt, build_payload(state.frame_index, state.base_seed, static_cast<std::uint32_t>(state.samples),
                                        *camera, *scene));
    QV_FC_ASSIGN(rebuilt_text, canonical_json_string(rebuilt));
    if (rebuilt_text != text) {
        return unexpected(frame_error("compiled frame payload failed canonical/hash revalidation"));
    }
    return finish(std::string(text), std::move(payload), std::move(state));
}

Result<std::string> CompiledFrame::payload_string(std::string_view member) const {
    const Json& payload = *payload_;
    if (payload.is_object()) {
        const auto found = payload.find(member);
        if (found != payload.end() && found->is_string()) return found->get<std::string>();
    }
    return unexpected(frame_error("compiled frame missing '" + std::string(member) + "'"));
}

Result<std::string> pixel_provenance_record(const CompiledFrame& frame, std::string_view pixels) {
    static constexpr const char* kIdentityMembers[] = {
        "frame_index", "base_seed",      "frame_seed", "samples",  "camera_hash",
        "scene_hash",  "label_set_hash", "residency_hash", "lod_hash", "engine_revision"};
    const std::string pixel_hash = sha256_hex(pixels);
    const Json& payload = frame.payload();
    Json record = Json::object();
    for (const char* member : kIdentityMembers) {
        const auto found = payload.is_object() ? payload.find(member) : payload.end();
        if (found == payload.end()) {
            return unexpected(frame_error("compiled frame missing '" + std::string(member) + "'"));
        }
        record[member] = *found;
    }
    record["pixel_hash"] = pixel_hash;
    record["compiled_frame"] = payload;
    QV_FC_ASSIGN(normalized, normalize_value(record));
    auto written = write_compact_json(normalized);
    if (!written) return unexpected(std::move(written).error().with_context("provenance serialization failed"));
    if (auto fault = utf8_fault(*written)) return unexpected(frame_error("provenance JSON is not UTF-8: " + *fault));
    return written;
}

}  // namespace qv::terrain::frame_compiler
