/*
 * Builds the text a target is verified on and hands it to the verifier with the target's contract;
 * a mutation changes only the string loaded for that call, and a failed load returns before any
 * verification starts.
 */
#include "shaders/verify_target.hpp"

#include <utility>

#include "shader_check/verify/verify_source.hpp"
#include "shaders/proof_target_sources.hpp"

namespace qv::shaders::proof {

std::string replace_every(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    // An empty `from` skips the loop, since find would match it without ever advancing, and the
    // text comes back unchanged.
    while (!from.empty()) {
        const std::size_t found = text.find(from, at);
        if (found == std::string_view::npos) break;
        out.append(text.substr(at, found - at));
        out.append(to);
        // Resuming behind the match keeps inserted text from being scanned again, so a `to` that
        // contains `from` still terminates: "ba" with "a" replaced by "aa" gives "baa".
        at = found + from.size();
    }
    out.append(text.substr(at));
    return out;
}

Result<std::string> target_source(const shader_check::verify::Target& target, std::optional<std::string_view> mutation) {
    Result<std::string> loaded = load_target_source(target);
    if (!loaded) return unexpected(loaded.error());
    // The path tracer's guard is deleted in its own proof copy, never in a
    // table target's source.
    if (mutation && *mutation == kHeightRangeMutation.name && target.module == kHeightRangeMutation.module)
        return replace_every(loaded.value(), kHeightRangeMutation.guarded, kHeightRangeMutation.unguarded);
    return loaded;
}

Result<shader_check::verify::Verdict> verify_target(const shader_check::verify::Target& target, std::optional<std::string_view> mutation,
                              std::optional<shader_check::contract::DayNumber> today) {
    Result<std::string> source = target_source(target, mutation);
    if (!source) return unexpected(source.error());
    shader_check::verify::VerifyRequest request{target.module, target.path, target.entry_point, source.value(), target.contract,
                          std::nullopt, today};
    return shader_check::verify::verify_source(request);
}

}  // namespace qv::shaders::proof
