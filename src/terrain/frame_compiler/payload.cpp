// Building a compiled frame's payload, and booking its text.
#include <nlohmann/json.hpp>

#include <source_location>

#include "terrain/frame_compiler/compiled_frame.hpp"
#include "terrain/frame_compiler/field_access.hpp"
#include "terrain/frame_compiler/frame_seed.hpp"
#include "terrain/frame_compiler/labels.hpp"
#include "terrain/frame_compiler/residency.hpp"
#include "foundation/memory/registry.hpp"

namespace qv::terrain::frame_compiler {

std::string engine_revision() { return "1.44.0+unknown"; }

Result<foundation::memory::ResourceHandle> tracked_payload_handle(std::uint64_t bytes) {
    // The preflight gives the caller the budget numbers; under warn it logs
    // and lets the booking go on, and the registry logs once more.
    QV_TRY(foundation::memory::ResourceRegistry::global().check_budget(bytes));
    const std::string label = foundation::memory::caller_label(std::source_location::current());
    auto booking = foundation::memory::register_buffer_with_ledger(bytes, true, label, label);
    // The budget's refusal is reported by its whole text form, prefix and
    // all, as this step's message; running out of memory stays what it is.
    if (!booking && booking.error().kind() != ErrorKind::Budget) return unexpected(std::move(booking).error());
    if (!booking) return unexpected(Error::budget(booking.error().display()));
    return std::move(*booking);
}

Result<Json> CompiledFrame::build_payload(std::uint64_t frame_index, std::uint64_t base_seed,
                                                std::uint32_t samples, const Json& camera, const Json& scene) {
    if (samples == 0) return unexpected(frame_error("samples must be at least 1"));
    if (!camera.is_object()) return unexpected(frame_error("camera_json must be an object"));
    QV_FC_ASSIGN(canonical_camera, normalize_value(camera));
    QV_FC_ASSIGN(canonical_scene, normalize_value(scene));
    if (!canonical_scene.is_object()) return unexpected(frame_error("scene_json must be an object"));

    QV_FC_ASSIGN(frozen, parse_labels(canonical_scene, frame_index));
    QV_FC_ASSIGN(labels, normalize_value(label_entries(frozen)));
    QV_FC_ASSIGN(levels, clipmap_levels(canonical_scene));
    QV_FC_ASSIGN(lod, normalize_value(levels));
    // The pages' booking is held until the payload is assembled.
    QV_FC_ASSIGN(pages, parse_virtual_texture(canonical_scene));
    QV_FC_ASSIGN(residency, normalize_value(residency_entries(pages.pages)));

    QV_FC_ASSIGN(camera_bytes, canonical_json_bytes(canonical_camera));
    QV_FC_ASSIGN(scene_bytes, canonical_json_bytes(canonical_scene));
    QV_FC_ASSIGN(label_bytes, canonical_json_bytes(labels));
    QV_FC_ASSIGN(residency_bytes, canonical_json_bytes(residency));
    QV_FC_ASSIGN(lod_bytes, canonical_json_bytes(lod));

    Json payload = Json::object();
    payload["schema"] = std::string(kCompiledFrameSchema);
    payload["frame_index"] = frame_index;
    payload["base_seed"] = base_seed;
    payload["frame_seed"] = frame_seed(base_seed, frame_index);
    payload["samples"] = std::uint64_t{samples};
    payload["camera"] = std::move(canonical_camera);
    payload["scene"] = std::move(canonical_scene);
    payload["labels"] = std::move(labels);
    payload["lod"] = std::move(lod);
    payload["residency"] = std::move(residency);
    payload["camera_hash"] = sha256_hex(camera_bytes);
    payload["scene_hash"] = sha256_hex(scene_bytes);
    payload["label_set_hash"] = sha256_hex(label_bytes);
    payload["residency_hash"] = sha256_hex(residency_bytes);
    payload["lod_hash"] = sha256_hex(lod_bytes);
    payload["engine_revision"] = engine_revision();
    return payload;
}

}  // namespace qv::terrain::frame_compiler
