#include "terrain/material_vt/active_layers.hpp"

#include <algorithm>
#include <string>

namespace qv::terrain::material_vt {

Result<std::vector<terrain::params::TerrainVTLayerNative>> active_layers(
    const terrain::params::TerrainVTSettingsNative& section) {
    if (!section.enabled) return std::vector<terrain::params::TerrainVTLayerNative>{};
    if (section.layers.empty())
        return unexpected(Error::invalid_argument("enabled terrain VT requires at least one family"));
    for (std::size_t i = 0; i < section.layers.size(); ++i) {
        const std::string& family = section.layers[i].family;
        if (family != "albedo" && family != "normal" && family != "mask")
            return unexpected(Error::invalid_argument("terrain VT requested unsupported family '" + family +
                                                      "'; supported families are albedo, normal, mask"));
        for (std::size_t j = 0; j < i; ++j)
            if (section.layers[j].family == family)
                return unexpected(Error::invalid_argument("terrain VT requested duplicate family '" + family + "'"));
    }
    return section.layers;
}

Result<void> validate_requested_sources(const terrain::params::TerrainVTSettingsNative& section,
                                        std::uint32_t material_count, bool store_bound,
                                        const HasRegisteredSource& has_source) {
    auto layers = active_layers(section);
    if (!layers.ok()) return unexpected(layers.error());
    if (store_bound) return {};
    const std::uint32_t materials = material_count == 0 ? 1 : std::min<std::uint32_t>(material_count, 4);
    for (const auto& layer : *layers)
        for (std::uint32_t i = 0; i < materials; ++i)
            if (!has_source(i, layer.family))
                return unexpected(Error::invalid_argument(
                    "terrain VT: family '" + layer.family + "' requested but no source registered for material " +
                    std::to_string(i) + "; refusing to render with corrupted PBR"));
    return {};
}

}  // namespace qv::terrain::material_vt
