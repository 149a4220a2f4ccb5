#include "terrain/scatter/batch_validation.hpp"

#include <cmath>
#include <limits>
#include <string>

namespace qv::terrain::scatter {

namespace {

constexpr const char* kPositiveWhenGiven = " must be a positive finite float when provided";

bool is_unit_interval(float value) noexcept { return std::isfinite(value) && value >= 0.0f && value <= 1.0f; }

Result<void> check_level_distances(std::span<const TerrainScatterLevelSpec> levels) {
    float previous = 0.0f;
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const std::optional<float>& distance = levels[i].max_distance;
        if (distance) {
            if (!is_positive_finite(*distance)) {
                return unexpected(Error::invalid_argument("terrain scatter level " + std::to_string(i) + " max_distance" +
                                               kPositiveWhenGiven));
            }
            if (!(*distance > previous))
                return unexpected(Error::invalid_argument("terrain scatter LOD max_distance values must be strictly increasing"));
            previous = *distance;
        } else if (i + 1 != levels.size()) {
            return unexpected(Error::invalid_argument("only the final terrain scatter LOD level may omit max_distance"));
        }
    }
    return {};
}

Result<void> check_blend_and_contact(const TerrainBlendSettings& blend, const TerrainContactSettings& contact) {
    if (!(std::isfinite(blend.bury_depth) && blend.bury_depth >= 0.0f))
        return unexpected(Error::invalid_argument("terrain scatter terrain_blend.bury_depth must be a non-negative finite float"));
    if (!is_positive_finite(blend.fade_distance))
        return unexpected(Error::invalid_argument("terrain scatter terrain_blend.fade_distance must be a positive finite float"));
    if (!is_positive_finite(contact.distance))
        return unexpected(Error::invalid_argument("terrain scatter terrain_contact.distance must be a positive finite float"));
    if (!is_unit_interval(contact.strength))
        return unexpected(Error::invalid_argument("terrain scatter terrain_contact.strength must be in [0.0, 1.0]"));
    if (!is_unit_interval(contact.vertical_weight))
        return unexpected(Error::invalid_argument("terrain scatter terrain_contact.vertical_weight must be in [0.0, 1.0]"));
    return {};
}

}  // namespace

bool is_positive_finite(float value) noexcept { return std::isfinite(value) && value > 0.0f; }

Result<float> validate_scatter_batch(std::span<const TerrainScatterLevelSpec> levels,
                                     std::span<const foundation::math::Mat4> transforms,
                                     std::optional<float> max_draw_distance, const ScatterWindSettingsNative& wind,
                                     const TerrainBlendSettings& blend, const TerrainContactSettings& contact) {
    if (levels.empty()) return unexpected(Error::invalid_argument("terrain scatter requires at least one LOD level"));
    if (transforms.empty()) return unexpected(Error::invalid_argument("terrain scatter requires at least one transform"));
    QV_TRY(check_level_distances(levels));
    for (const foundation::math::Mat4& m : transforms) {
        for (float v : m) {
            if (!std::isfinite(v))
                return unexpected(Error::invalid_argument("terrain scatter transforms must contain only finite values"));
        }
    }
    float draw_distance = std::numeric_limits<float>::infinity();
    if (max_draw_distance) {
        if (!is_positive_finite(*max_draw_distance))
            return unexpected(Error::invalid_argument(std::string("terrain scatter max_draw_distance") + kPositiveWhenGiven));
        draw_distance = *max_draw_distance;
    }
    QV_TRY(wind.validate());
    QV_TRY(check_blend_and_contact(blend, contact));
    return draw_distance;
}

}  // namespace qv::terrain::scatter
