// What decides whether a terrain render may use the pass cache at all, and
// which device identity its keys carry.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/core/error.hpp"
#include "terrain/cache/blobs.hpp"

namespace qv::terrain::cache {

inline constexpr std::string_view kMomentShadowRefusal =
    "native terrain DIZUVIZUZ rejects moment-shadow techniques until their moment texture is a declared graph output";

// Variance and moment shadows keep their moments in a texture no pass
// declares, so a restored frame could not bring them back: "VSM", "EVSM" and
// "MSM" in any ASCII case are refused (Unsupported); everything else passes.
Result<void> refuse_moment_shadow_techniques(std::string_view technique);

inline constexpr std::string_view kCompatibilityProfileVariable = "QUARVEX_DIZUVIZUZ_COMPATIBILITY_PROFILE";
inline constexpr std::string_view kCompatibilityProfileName = "duraz-evididirevi-native-portable-v1";
inline constexpr std::string_view kCompatibilityProfileId = "quarvex.dizuvizuz.compatibility-profile/v1";

// "quarvex.dizuvizuz.compatibility-profile/v1", a zero byte, the profile name.
Bytes compatibility_profile_bytes();

// The capability bytes the profile selects: the profile text when the
// variable's value is exactly the profile name, which needs deterministic
// mode (else Unsupported "<name> requires QUARVEX_DETERMINISTIC=1");
// nothing (use the device's own fingerprint) for any other value or none.
Result<std::optional<Bytes>> profile_capability(const std::optional<std::string>& variable_value,
                                                bool deterministic);

// The variable's raw value from the process environment.
std::optional<std::string> compatibility_profile_from_env();

}  // namespace qv::terrain::cache
