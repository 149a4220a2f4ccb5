// JSON forms of the key records as the store keeps them in "meta.json".
// Writers emit members in declaration order; readers take members in any
// order, require every listed one, ignore unknown ones, and name the record
// they expected in their errors.
#pragma once

#include <string>

#include "foundation/core/result.hpp"
#include "repro/render_cache/fingerprint.hpp"
#include "repro/render_cache/json_read.hpp"
#include "repro/render_cache/key.hpp"

namespace qv::repro::render_cache {

std::string to_json(const InputKey& input);
std::string to_json(const std::vector<InputKey>& inputs);
std::string to_json(const PassKeyMaterial& material);

// A JSON string holding a key's text form; the parse error on failure. The
// record readers fail with InvalidData errors whose full text names the
// member and record at fault.
Result<PassKey> key_from_json(const json::Value& value);
Result<InputKey> input_key_from_json(const json::Value& value);
Result<std::vector<InputKey>> input_keys_from_json(const json::Value& value);
Result<PassKeyMaterial> material_from_json(const json::Value& value);
Result<EngineFingerprint> engine_fingerprint_from_json(const json::Value& value);

}  // namespace qv::repro::render_cache
