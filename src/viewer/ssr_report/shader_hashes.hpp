// Fingerprints of the ambient-occlusion shaders stored with every
// verification report, so two reports can be told apart by the shader code
// that produced them. Each is the SHA-256 of the embedded WGSL text the
// engine runs in that role, under the report's fixed role names.
#pragma once

#include <span>
#include <string_view>

#include "viewer/ssr_report/report_json.hpp"

namespace qv::viewer::ssr_report {

struct ShaderFingerprintSource {
    std::string_view name;  // the key in "hashes"
    std::string_view path;  // the embedded shader text
};

// The six roles in the order they are hashed.
std::span<const ShaderFingerprintSource> shader_fingerprint_sources();

// Sets the root's "hashes" to {name: lower-case hex SHA-256 of the text},
// replacing what was there. A root that is no object becomes one first.
void insert_shader_hashes(Json& root);

}  // namespace qv::viewer::ssr_report
