#include "scene/settings/bloom_family.hpp"

#include <optional>
#include <string_view>

#include "scene/settings/checks.hpp"

namespace qv::scene::settings {
namespace {

// Checks one given value narrowed to the stored width and stores it when it
// passes; an absent value leaves the stored one alone.
template <typename Holds>
Result<void> store_checked(float& stored, const std::optional<double>& given, Holds holds, std::string_view message) {
    if (!given) return {};
    const auto value = static_cast<float>(*given);
    QV_TRY(require(holds(value), message));
    stored = value;
    return {};
}

}  // namespace

Result<void> BloomFamily::set_settings(const BloomUpdate& update) {
    // Each value is stored as soon as it passes, in argument order: a refusal
    // stops the call but keeps what came before it, as callers setting one
    // value at a time would have it.
    QV_TRY(store_checked(settings_.threshold, update.threshold, [](float v) { return v >= 0.0f; },
                         "threshold must be >= 0"));
    QV_TRY(store_checked(settings_.softness, update.softness, [](float v) { return v >= 0.0f && v <= 1.0f; },
                         "softness must be in [0, 1]"));
    QV_TRY(store_checked(settings_.strength, update.strength, [](float v) { return v >= 0.0f; },
                         "strength must be >= 0"));
    QV_TRY(store_checked(settings_.radius, update.radius, [](float v) { return v > 0.0f; }, "radius must be > 0"));
    return {};
}

SettingEntries BloomFamily::entries() const {
    return {
        {"enabled", settings_.enabled},
        {"threshold", double{settings_.threshold}},
        {"softness", double{settings_.softness}},
        {"strength", double{settings_.strength}},
        {"radius", double{settings_.radius}},
    };
}

}  // namespace qv::scene::settings
