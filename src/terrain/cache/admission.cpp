#include "terrain/cache/admission.hpp"

#include <cstdlib>
#include <string>

namespace qv::terrain::cache {

Result<void> refuse_moment_shadow_techniques(std::string_view technique) {
    const std::string upper = [&] {
        std::string out(technique);
        for (char& c : out) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        return out;
    }();
    if (upper == "VSM" || upper == "EVSM" || upper == "MSM")
        return unexpected(Error::unsupported(kMomentShadowRefusal));
    return {};
}

Bytes compatibility_profile_bytes() {
    Bytes out(kCompatibilityProfileId.begin(), kCompatibilityProfileId.end());
    out.push_back(0);
    out.insert(out.end(), kCompatibilityProfileName.begin(), kCompatibilityProfileName.end());
    return out;
}

Result<std::optional<Bytes>> profile_capability(const std::optional<std::string>& variable_value,
                                                bool deterministic) {
    if (!variable_value || *variable_value != kCompatibilityProfileName) return std::optional<Bytes>{};
    if (!deterministic) {
        return unexpected(
            Error::unsupported(std::string(kCompatibilityProfileName) + " requires QUARVEX_DETERMINISTIC=1"));
    }
    return std::optional<Bytes>{compatibility_profile_bytes()};
}

std::optional<std::string> compatibility_profile_from_env() {
    const char* raw = std::getenv(std::string(kCompatibilityProfileVariable).c_str());
    if (raw == nullptr) return std::nullopt;
    return std::string(raw);
}

}  // namespace qv::terrain::cache
