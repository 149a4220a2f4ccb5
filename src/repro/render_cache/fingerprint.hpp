// The two fingerprints that enter every pass key: the engine build that
// produced an output and the device capabilities that can change it. Their
// canonical bytes are hashed, so the byte form is fixed here.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace qv::repro::render_cache {

struct EngineFingerprint {
    std::string module_version;
    std::string git_sha;                    // 40 lower-case hex digits
    std::string shader_translator_version;
    std::string wgsl_tree_sha256;           // 64 lower-case hex digits

    // Constants fixed when the module was built.
    static EngineFingerprint current();
    // Compact JSON with the four members in this order.
    std::string canonical_bytes() const;

    bool operator==(const EngineFingerprint&) const = default;
};

struct CapabilityFingerprint {
    std::vector<std::string> granted_features;
    std::map<std::string, std::uint64_t> limits;  // ordered by name as bytes
    std::string backend;
    std::string dx12_compiler;
    std::vector<std::string> shader_translator_capabilities;

    // Compact JSON; both name lists sorted as byte strings without repeats,
    // so the order in which a caller lists them does not change the bytes.
    std::string canonical_bytes() const;
};

}  // namespace qv::repro::render_cache
