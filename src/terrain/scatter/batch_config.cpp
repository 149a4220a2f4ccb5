#include "terrain/scatter/batch_config.hpp"

#include <cmath>
#include <utility>

#include "foundation/util/number_text.hpp"

namespace qv::terrain::scatter {

namespace {

std::string scatter_field_debug(const char* name, float value) {
    return std::string(name) + ": " + foundation::util::debug_number(value);
}

}  // namespace

Result<void> ScatterWindSettingsNative::validate() const {
    if (!enabled) return {};
    const std::pair<const char*, float> fields[] = {
        {"direction_deg", direction_deg}, {"speed", speed},         {"amplitude", amplitude},
        {"rigidity", rigidity},           {"bend_start", bend_start}, {"bend_extent", bend_extent},
        {"gust_strength", gust_strength}, {"gust_frequency", gust_frequency}, {"fade_start", fade_start},
        {"fade_end", fade_end},
    };
    for (const auto& [name, value] : fields) {
        if (!std::isfinite(value)) return unexpected(Error::invalid_argument(std::string("wind ") + name + ": must be finite"));
    }
    if (speed < 0.0f) return unexpected(Error::invalid_argument("wind speed must be >= 0"));
    if (amplitude < 0.0f) return unexpected(Error::invalid_argument("wind amplitude must be >= 0"));
    if (rigidity < 0.0f || rigidity > 1.0f) return unexpected(Error::invalid_argument("wind rigidity must be in [0, 1]"));
    if (bend_start < 0.0f || bend_start > 1.0f) return unexpected(Error::invalid_argument("wind bend_start must be in [0, 1]"));
    if (bend_extent <= 0.0f) return unexpected(Error::invalid_argument("wind bend_extent must be > 0"));
    if (gust_strength < 0.0f) return unexpected(Error::invalid_argument("wind gust_strength must be >= 0"));
    if (gust_frequency < 0.0f) return unexpected(Error::invalid_argument("wind gust_frequency must be >= 0"));
    if (fade_start < 0.0f) return unexpected(Error::invalid_argument("wind fade_start must be >= 0"));
    if (fade_end < 0.0f) return unexpected(Error::invalid_argument("wind fade_end must be >= 0"));
    return {};
}

std::string ScatterWindSettingsNative::debug_text() const {
    return std::string("ScatterWindSettingsNative { enabled: ") + (enabled ? "true" : "false") + ", " +
           scatter_field_debug("direction_deg", direction_deg) + ", " + scatter_field_debug("speed", speed) + ", " +
           scatter_field_debug("amplitude", amplitude) + ", " + scatter_field_debug("rigidity", rigidity) + ", " +
           scatter_field_debug("bend_start", bend_start) + ", " + scatter_field_debug("bend_extent", bend_extent) + ", " +
           scatter_field_debug("gust_strength", gust_strength) + ", " +
           scatter_field_debug("gust_frequency", gust_frequency) + ", " + scatter_field_debug("fade_start", fade_start) +
           ", " + scatter_field_debug("fade_end", fade_end) + " }";
}

std::string HlodConfig::debug_text() const {
    return "HlodConfig { " + scatter_field_debug("hlod_distance", hlod_distance) + ", " +
           scatter_field_debug("cluster_radius", cluster_radius) + ", " +
           scatter_field_debug("simplify_ratio", simplify_ratio) + " }";
}

}  // namespace qv::terrain::scatter
