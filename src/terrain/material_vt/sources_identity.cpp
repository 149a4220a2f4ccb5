#include "terrain/material_vt/sources_identity.hpp"

#include <bit>
#include <string_view>

namespace qv::terrain::material_vt {
namespace {

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> sources_identity(const std::map<SourceKey, VTSource>& sources) {
    std::vector<std::uint8_t> out;
    if (sources.empty()) return out;
    constexpr std::string_view kTag = "material_vt_sources";
    out.insert(out.end(), kTag.begin(), kTag.end());
    put_u32(out, static_cast<std::uint32_t>(sources.size()));
    for (const auto& [key, source] : sources) {
        put_u32(out, key.first);
        put_u32(out, static_cast<std::uint32_t>(key.second.size()));
        out.insert(out.end(), key.second.begin(), key.second.end());
        put_u32(out, source.width);
        put_u32(out, source.height);
        for (float c : source.fallback_color) put_u32(out, std::bit_cast<std::uint32_t>(c));
        out.insert(out.end(), source.content_hash.begin(), source.content_hash.end());
    }
    return out;
}

}  // namespace qv::terrain::material_vt
