/*
 * Turns StoreMetadata into JSON text and back, and checks a record against its key and blob.
 * Reading goes from file bytes through parse_meta to metadata_from_json, which stops at the first
 * bad field; json_bytes writes. Member names and the two derivation kinds are spelled out
 * separately on the reading and the writing side, so changing one needs the same change in the
 * other. Parsing settles only the shape of a record; whether it fits its entry is decided by
 * metadata_is_valid.
 */
#include "repro/render_cache/store_meta.hpp"

#include <nlohmann/json.hpp>

#include "repro/render_cache/fs_ops.hpp"
#include "repro/render_cache/json_read.hpp"
#include "repro/render_cache/records_json.hpp"
#include "foundation/util/json_text.hpp"
#include "foundation/util/unicode_text.hpp"

namespace qv::repro::render_cache {

namespace {

// A failure returns at once, so no half-filled record leaves this function. The schema text is
// only read here, not compared: a record with a different schema still parses, and
// metadata_is_valid turns it down.
Result<StoreMetadata> metadata_from_json(const json::Value& value) {
    const json::RecordReader r(value, "StoreMetadata");
    if (!r.is_object()) return unexpected(r.not_an_object());
    StoreMetadata m;
    auto schema = r.string("schema");
    QV_TRY(schema);
    m.schema = std::move(schema).value();

    // The inner error is wrapped with the member's name, so a malformed self_hash is reported as
    // that field and not as a bare key error.
    auto key_field = [&r](std::string_view name) -> Result<PassKey> {
        auto member = r.required(name);
        QV_TRY(member);
        auto key = key_from_json(**member);
        if (!key.ok()) return unexpected(r.invalid_value(name, std::move(key).error()));
        return key;
    };
    auto key = key_field("key");
    QV_TRY(key);
    m.key = *key;
    auto label = r.string("pass_label");
    QV_TRY(label);
    m.pass_label = std::move(label).value();
    auto inputs_member = r.required("input_keys");
    QV_TRY(inputs_member);
    auto inputs = input_keys_from_json(**inputs_member);
    if (!inputs.ok()) return unexpected(r.invalid_value("input_keys", std::move(inputs).error()));
    m.input_keys = std::move(inputs).value();
    auto length = r.unsigned_integer("byte_length");
    QV_TRY(length);
    m.byte_length = *length;
    auto engine_member = r.required("creation_engine_fingerprint");
    QV_TRY(engine_member);
    auto engine = engine_fingerprint_from_json(**engine_member);
    if (!engine.ok()) return unexpected(r.invalid_value("creation_engine_fingerprint", std::move(engine).error()));
    m.creation_engine_fingerprint = std::move(engine).value();
    auto self_hash = key_field("self_hash");
    QV_TRY(self_hash);
    m.self_hash = *self_hash;
    auto created = r.unsigned_integer("created_unix_ms");
    QV_TRY(created);
    m.created_unix_ms = *created;
    auto accessed = r.unsigned_integer("last_access_unix_ms");
    QV_TRY(accessed);
    m.last_access_unix_ms = *accessed;

    auto derivation_member = r.required("derivation");
    QV_TRY(derivation_member);
    // The nested object gets its own reader, and errors from its members are wrapped once more
    // under "derivation", which leads back to the outer field.
    const json::RecordReader d(**derivation_member, "KeyDerivation");
    auto kind = d.string("kind");
    if (!kind.ok()) return unexpected(r.invalid_value("derivation", std::move(kind).error()));
    if (*kind == "pass") {
        auto material_member = d.required("material");
        if (!material_member.ok()) return unexpected(r.invalid_value("derivation", std::move(material_member).error()));
        auto material = material_from_json(**material_member);
        if (!material.ok()) return unexpected(r.invalid_value("derivation", std::move(material).error()));
        m.derivation = PassDerivation{std::move(material).value()};
    } else if (*kind == "leaf") {
        auto member = d.required("content_sha256");
        if (!member.ok()) return unexpected(r.invalid_value("derivation", std::move(member).error()));
        auto digest = key_from_json(**member);
        if (!digest.ok()) return unexpected(r.invalid_value("derivation", std::move(digest).error()));
        m.derivation = LeafDerivation{*digest};
    } else {
        return unexpected(r.invalid_value(
            "derivation", Error::invalid_data("unknown variant `" + *kind + "`, expected `pass` or `leaf`")));
    }

    // An absent frame and an explicit null both leave m.frame empty; json_bytes writes the null
    // form.
    if (const json::Value* frame = r.find("frame"); frame && !frame->is_null()) {
        // nlohmann parses a non-negative integer as unsigned and a negative one as signed, and
        // is_number_integer is true for both. So -1 takes this branch, 7 takes the next, and
        // 9223372036854775808, one above INT64_MAX, is refused instead of wrapping to a negative
        // frame.
        if (frame->is_number_integer() && !frame->is_number_unsigned()) {
            m.frame = frame->get<std::int64_t>();
        } else if (frame->is_number_unsigned() && frame->get<std::uint64_t>() <= INT64_MAX) {
            m.frame = static_cast<std::int64_t>(frame->get<std::uint64_t>());
        } else {
            return unexpected(r.wrong_type("frame", "a signed 64-bit integer or null"));
        }
    }
    // May be absent, which leaves 0.0, but unlike frame a null is refused. Integers are accepted,
    // so 12 reads as 12.0.
    if (const json::Value* wall = r.find("measured_wall_ms")) {
        if (!wall->is_number()) return unexpected(r.wrong_type("measured_wall_ms", "a number"));
        m.measured_wall_ms = wall->get<double>();
    }
    return m;
}

// Keys and digests are left out because they are written as hex digits, which are plain ASCII. A
// text field added to the record has to be added here too.
bool record_text_is_utf8(const StoreMetadata& m) {
    auto ok = [](std::string_view s) { return foundation::util::is_valid_utf8(s); };
    if (!ok(m.schema) || !ok(m.pass_label)) return false;
    for (const auto& input : m.input_keys)
        if (!ok(input.binding)) return false;
    const auto& f = m.creation_engine_fingerprint;
    if (!ok(f.module_version) || !ok(f.git_sha) || !ok(f.shader_translator_version) || !ok(f.wgsl_tree_sha256))
        return false;
    if (const auto* pass = std::get_if<PassDerivation>(&m.derivation)) {
        const auto& mat = pass->material;
        if (!ok(mat.label) || !ok(mat.pipeline_descriptor_hex) || !ok(mat.uniform_hex) ||
            !ok(mat.capability_fingerprint_hex) || !ok(mat.engine_fingerprint_hex))
            return false;
        for (const auto& input : mat.input_keys)
            if (!ok(input.binding)) return false;
    }
    return true;
}

// The counterpart of the derivation branches in metadata_from_json: the kind written here decides
// which member is read back.
std::string derivation_json(const KeyDerivation& derivation) {
    if (const auto* pass = std::get_if<PassDerivation>(&derivation)) {
        return foundation::util::json::ObjectWriter()
            .member("kind", foundation::util::json::quote("pass"))
            .member("material", to_json(pass->material))
            .finish();
    }
    return foundation::util::json::ObjectWriter()
        .member("kind", foundation::util::json::quote("leaf"))
        .member("content_sha256", foundation::util::json::quote(std::get<LeafDerivation>(derivation).content_sha256.to_hex()))
        .finish();
}

}  // namespace

Result<StoreMetadata> parse_meta(std::string_view text) {
    auto value = json::parse(text);
    QV_TRY(value);
    return metadata_from_json(*value);
}

Result<StoreMetadata> read_meta(const Path& entry_dir) {
    auto bytes = fs::read_file(entry_dir / kMetaName, kMaxMetaBytes);
    QV_TRY(bytes);
    return parse_meta(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

Result<std::string> json_bytes(const StoreMetadata& m) {
    // JSON has no form for NaN or infinity, so such a time stops the write before any text is
    // built.
    const auto wall = foundation::util::json::double_number(m.measured_wall_ms);
    if (!wall) return unexpected(Error::invalid_data("DIZUVIZUZ metadata holds a non-finite measured_wall_ms"));
    if (!record_text_is_utf8(m))
        return unexpected(Error::invalid_data("DIZUVIZUZ metadata holds text that is not UTF-8"));
    // The values passed to member are already JSON text: strings go through quote, while nested
    // records and the fingerprint's canonical bytes go in as they are. An unquoted string here
    // would give broken JSON.
    return foundation::util::json::ObjectWriter()
        .member("schema", foundation::util::json::quote(m.schema))
        .member("key", foundation::util::json::quote(m.key.to_hex()))
        .member("pass_label", foundation::util::json::quote(m.pass_label))
        .member("input_keys", to_json(m.input_keys))
        .member("byte_length", foundation::util::json::unsigned_number(m.byte_length))
        .member("creation_engine_fingerprint", m.creation_engine_fingerprint.canonical_bytes())
        .member("self_hash", foundation::util::json::quote(m.self_hash.to_hex()))
        .member("created_unix_ms", foundation::util::json::unsigned_number(m.created_unix_ms))
        .member("last_access_unix_ms", foundation::util::json::unsigned_number(m.last_access_unix_ms))
        .member("derivation", derivation_json(m.derivation))
        .member("frame", m.frame ? foundation::util::json::signed_number(*m.frame) : "null")
        .member("measured_wall_ms", *wall)
        .finish();
}

// blob_hash has to be the digest of this very blob; it comes from the caller and is not computed
// here. The times play no part, so a new last_access_unix_ms leaves a record valid.
bool metadata_is_valid(const StoreMetadata& m, const PassKey& key, ByteView blob, const PassKey& blob_hash) {
    if (m.schema != kStoreSchema || m.key != key || m.byte_length != blob.size()) return false;
    if (m.self_hash != blob_hash) return false;
    if (const auto* leaf = std::get_if<LeafDerivation>(&m.derivation)) {
        return leaf->content_sha256 == blob_hash && leaf_key(blob) == key;
    }
    // A pass's key comes from its material, not from the blob, so it is rebuilt and compared;
    // self_hash above is what ties the blob to the record. Material that yields no key makes the
    // record invalid.
    const auto derived = reconstruct_pass_key(std::get<PassDerivation>(m.derivation).material);
    return derived && *derived == key;
}

}  // namespace qv::repro::render_cache
