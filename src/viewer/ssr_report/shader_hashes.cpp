/*
 * Hashes each embedded shader text listed in one table and stores the results in a report under
 * the table's names.
 */
#include "viewer/ssr_report/shader_hashes.hpp"

#include <array>
#include <string>

#include "foundation/crypto/sha256.hpp"
#include "shaders/library.hpp"

namespace qv::viewer::ssr_report {

namespace {

// Name and path are independent: a shader that moves needs only its path changed, and the report
// key stays comparable with earlier reports.
constexpr std::array<ShaderFingerprintSource, 6> kSources{{
    {"ssao/common.wgsl", "src/shaders/screen_space/ao_common.wgsl"},
    {"ssao/ssao.wgsl", "src/shaders/screen_space/ssao_kernel.wgsl"},
    {"ssao/gtao.wgsl", "src/shaders/screen_space/gtao_kernel.wgsl"},
    {"ssao/composite.wgsl", "src/shaders/screen_space/ao_composite.wgsl"},
    {"filters/bilateral_separable.wgsl", "src/shaders/screen_space/ao_blur.wgsl"},
    {"temporal/resolve_ao.wgsl", "src/shaders/screen_space/ao_temporal.wgsl"},
}};

}  // namespace

std::span<const ShaderFingerprintSource> shader_fingerprint_sources() { return kSources; }

void insert_shader_hashes(Json& root) {
    if (!root.is_object()) root = Json::object();
    // Collected apart from the root, so an exception while hashing leaves an earlier "hashes"
    // member untouched.
    Json hashes = Json::object();
    for (const ShaderFingerprintSource& source : kSources)
        hashes[std::string(source.name)] = foundation::crypto::sha256_hex(shaders::required_text(source.path));
    root["hashes"] = std::move(hashes);
}

}  // namespace qv::viewer::ssr_report
