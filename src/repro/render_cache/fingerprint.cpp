/*
 * Turns the build's identity and the device's capabilities into JSON text that is the same for
 * equal content. Struct members are written in a fixed sequence, while name lists and limits are
 * put in sorted order. Renaming, reordering or adding a member therefore changes the bytes, and
 * any hash taken over them.
 */
#include "repro/render_cache/fingerprint.hpp"

#include <algorithm>

#include "repro/render_cache/build_constants.hpp"
#include "foundation/util/json_text.hpp"

namespace qv::repro::render_cache {

namespace {

// Takes its own copy, so sorting leaves the caller's list as it was.
std::string name_list(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    // unique() drops only adjacent repeats, hence the sort first: b, a, b becomes a, b, b and then
    // a, b.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    foundation::util::json::ArrayWriter array;
    for (const auto& name : names) array.item(foundation::util::json::quote(name));
    return array.finish();
}

}  // namespace

EngineFingerprint EngineFingerprint::current() {
    // Filled by position: all four are strings, so a swapped pair would still compile.
    return {std::string(build_constants::module_version()), std::string(build_constants::git_sha()),
            std::string(build_constants::shader_translator_version()),
            std::string(build_constants::wgsl_tree_sha256())};
}

std::string EngineFingerprint::canonical_bytes() const {
    return foundation::util::json::ObjectWriter()
        .member("module_version", foundation::util::json::quote(module_version))
        .member("git_sha", foundation::util::json::quote(git_sha))
        .member("shader_translator_version", foundation::util::json::quote(shader_translator_version))
        .member("wgsl_tree_sha256", foundation::util::json::quote(wgsl_tree_sha256))
        .finish();
}

std::string CapabilityFingerprint::canonical_bytes() const {
    foundation::util::json::ObjectWriter limit_object;
    // The map iterates in name order, whatever order the limits were inserted in.
    for (const auto& [name, value] : limits) limit_object.member(name, foundation::util::json::unsigned_number(value));
    return foundation::util::json::ObjectWriter()
        .member("granted_features", name_list(granted_features))
        .member("limits", limit_object.finish())
        .member("backend", foundation::util::json::quote(backend))
        .member("dx12_compiler", foundation::util::json::quote(dx12_compiler))
        .member("shader_translator_capabilities", name_list(shader_translator_capabilities))
        .finish();
}

}  // namespace qv::repro::render_cache
