/*
 * Writes key records as JSON text and reads them back from parsed values. The readers nest: a
 * material reads its input list, each input reads its key, and each key string ends in
 * PassKey::from_hex. A failure travels back up the same way, and key and list errors gain the
 * enclosing member's name as they go. Reading checks types and key syntax only; whether digests
 * and hex texts agree is found by reconstruct_pass_key.
 */
#include "repro/render_cache/records_json.hpp"

#include "foundation/util/json_text.hpp"

namespace qv::repro::render_cache {

namespace {

// The type is tested here first so that a non-string is reported with its member and record. A
// string that is no valid key becomes an InvalidData error with the parse error as its cause.
Result<PassKey> key_member(const json::RecordReader& reader, std::string_view name) {
    auto member = reader.required(name);
    QV_TRY(member);
    if (!(*member)->is_string()) return unexpected(reader.wrong_type(name, "a key string"));
    auto key = key_from_json(**member);
    if (!key.ok()) return unexpected(reader.invalid_value(name, std::move(key).error()));
    return key;
}

}  // namespace

std::string to_json(const InputKey& input) {
    return foundation::util::json::ObjectWriter()
        .member("binding", foundation::util::json::quote(input.binding))
        .member("key", foundation::util::json::quote(input.key.to_hex()))
        .finish();
}

// Keeps the vector's order, which matters on the way back: reconstruct_pass_key rejects a material
// whose inputs are not sorted.
std::string to_json(const std::vector<InputKey>& inputs) {
    foundation::util::json::ArrayWriter array;
    for (const auto& input : inputs) array.item(to_json(input));
    return array.finish();
}

// Member names must match those in material_from_json, which fails on a missing one. The hex texts
// are written as they stand, the byte length as a number, and the input list as nested JSON, so it
// is not quoted.
std::string to_json(const PassKeyMaterial& m) {
    return foundation::util::json::ObjectWriter()
        .member("label", foundation::util::json::quote(m.label))
        .member("pipeline_descriptor_hash", foundation::util::json::quote(m.pipeline_descriptor_hash.to_hex()))
        .member("pipeline_descriptor_hex", foundation::util::json::quote(m.pipeline_descriptor_hex))
        .member("uniform_sha256", foundation::util::json::quote(m.uniform_sha256.to_hex()))
        .member("uniform_byte_length", foundation::util::json::unsigned_number(m.uniform_byte_length))
        .member("uniform_hex", foundation::util::json::quote(m.uniform_hex))
        .member("input_keys", to_json(m.input_keys))
        .member("capability_fingerprint_sha256", foundation::util::json::quote(m.capability_fingerprint_sha256.to_hex()))
        .member("capability_fingerprint_hex", foundation::util::json::quote(m.capability_fingerprint_hex))
        .member("engine_fingerprint_sha256", foundation::util::json::quote(m.engine_fingerprint_sha256.to_hex()))
        .member("engine_fingerprint_hex", foundation::util::json::quote(m.engine_fingerprint_hex))
        .finish();
}

// The type check must come before get_ref, which throws on a mismatch. A malformed key keeps the
// InvalidArgument error from from_hex; key_member is what turns it into InvalidData.
Result<PassKey> key_from_json(const json::Value& value) {
    if (!value.is_string()) return unexpected(Error::invalid_data("invalid type: expected a key string"));
    return PassKey::from_hex(value.get_ref<const std::string&>());
}

// A value that is no object fails at the first member lookup, so no separate check is needed.
Result<InputKey> input_key_from_json(const json::Value& value) {
    const json::RecordReader r(value, "InputKey");
    auto binding = r.string("binding");
    QV_TRY(binding);
    auto key = key_member(r, "key");
    QV_TRY(key);
    return InputKey{std::move(binding).value(), *key};
}

// Stops at the first bad item, and its error does not give the item's position. An empty array
// gives an empty list; order and duplicates are kept as stored.
Result<std::vector<InputKey>> input_keys_from_json(const json::Value& value) {
    if (!value.is_array())
        return unexpected(Error::invalid_data("invalid type: expected a sequence of struct InputKey"));
    std::vector<InputKey> out;
    out.reserve(value.size());
    for (const auto& item : value) {
        auto input = input_key_from_json(item);
        QV_TRY(input);
        out.push_back(std::move(input).value());
    }
    return out;
}

Result<PassKeyMaterial> material_from_json(const json::Value& value) {
    const json::RecordReader r(value, "PassKeyMaterial");
    if (!r.is_object()) return unexpected(r.not_an_object());
    PassKeyMaterial m;
    // QV_TRY inside this lambda returns from the lambda only, so each call below is wrapped in
    // QV_TRY again to leave the reader. The target is written only on success.
    auto take_string = [&r](std::string_view name, std::string& into) -> Result<void> {
        auto text = r.string(name);
        QV_TRY(text);
        into = std::move(text).value();
        return {};
    };
    auto take_key = [&r](std::string_view name, PassKey& into) -> Result<void> {
        auto key = key_member(r, name);
        QV_TRY(key);
        into = *key;
        return {};
    };
    QV_TRY(take_string("label", m.label));
    QV_TRY(take_key("pipeline_descriptor_hash", m.pipeline_descriptor_hash));
    QV_TRY(take_string("pipeline_descriptor_hex", m.pipeline_descriptor_hex));
    QV_TRY(take_key("uniform_sha256", m.uniform_sha256));
    auto length = r.unsigned_integer("uniform_byte_length");
    QV_TRY(length);
    // Taken as stored, without comparing it with the length of uniform_hex.
    m.uniform_byte_length = *length;
    QV_TRY(take_string("uniform_hex", m.uniform_hex));
    auto inputs_member = r.required("input_keys");
    QV_TRY(inputs_member);
    auto inputs = input_keys_from_json(**inputs_member);
    // Adds the outer member to the chain. For an input whose key is "abc", the error names
    // `input_keys` in PassKeyMaterial, caused by `key` in InputKey, caused by the key length
    // message.
    if (!inputs.ok()) return unexpected(r.invalid_value("input_keys", std::move(inputs).error()));
    m.input_keys = std::move(inputs).value();
    QV_TRY(take_key("capability_fingerprint_sha256", m.capability_fingerprint_sha256));
    QV_TRY(take_string("capability_fingerprint_hex", m.capability_fingerprint_hex));
    QV_TRY(take_key("engine_fingerprint_sha256", m.engine_fingerprint_sha256));
    QV_TRY(take_string("engine_fingerprint_hex", m.engine_fingerprint_hex));
    return m;
}

Result<EngineFingerprint> engine_fingerprint_from_json(const json::Value& value) {
    const json::RecordReader r(value, "EngineFingerprint");
    EngineFingerprint f;
    // Each pair holds a pointer into f, so the loop fills f directly. Members are read in this
    // order, and the first one missing or of the wrong type decides the error. The list needs one
    // pair type throughout, so a field that is not of the same type as the others cannot join it.
    for (auto [name, into] : {std::pair{"module_version", &f.module_version}, std::pair{"git_sha", &f.git_sha},
                              std::pair{"shader_translator_version", &f.shader_translator_version},
                              std::pair{"wgsl_tree_sha256", &f.wgsl_tree_sha256}}) {
        auto text = r.string(name);
        QV_TRY(text);
        *into = std::move(text).value();
    }
    return f;
}

}  // namespace qv::repro::render_cache
