#include "terrain/params/shadow_settings.hpp"

#include <cmath>
#include <limits>
#include <string_view>

#include "render/shadows/checks.hpp"

namespace qv::terrain::params {

namespace {

Result<void> check_soft_shadow_radius(float value, std::string_view name) {
    if (!std::isfinite(value)) return unexpected(Error::invalid_argument(std::string(name) + " must be finite"));
    if (value < 0.0f) return unexpected(Error::invalid_argument(std::string(name) + " must be >= 0"));
    return {};
}

}  // namespace

Result<void> check_soft_shadow_sizes(float pcss_light_radius, float pcss_blocker_radius, float pcss_filter_radius,
                                     float light_size) {
    QV_TRY(check_soft_shadow_radius(pcss_light_radius, "pcss_light_radius"));
    QV_TRY(check_soft_shadow_radius(pcss_blocker_radius, "pcss_blocker_radius"));
    QV_TRY(check_soft_shadow_radius(pcss_filter_radius, "pcss_filter_radius"));
    if (!std::isfinite(light_size)) return unexpected(Error::invalid_argument("light_size must be finite"));
    if (light_size <= 0.0f) return unexpected(Error::invalid_argument("light_size must be > 0"));
    return {};
}

Result<ShadowDimensions> validate_shadow_dimensions(std::int64_t resolution, std::int64_t cascades) {
    constexpr std::int64_t kMax = std::numeric_limits<std::uint32_t>::max();
    if (resolution < 0 || resolution > kMax) return unexpected(Error::invalid_argument("resolution must fit in u32"));
    if (cascades < 0 || cascades > kMax) return unexpected(Error::invalid_argument("cascades must fit in u32"));
    const ShadowDimensions dims{static_cast<std::uint32_t>(resolution), static_cast<std::uint32_t>(cascades)};
    if (auto checked = render::shadows::validate_shadow_dimensions(dims.resolution, dims.cascades); !checked)
        return unexpected(Error::invalid_argument(checked.error().display()));
    return dims;
}

}  // namespace qv::terrain::params
