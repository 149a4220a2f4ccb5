/*
 * Finds a contract's text in two steps: the key must be in a fixed list, and only then is the
 * generated table searched. A listed key can still yield nothing, when the table holds no entry
 * for it.
 */
#include "shader_check/contract/embedded.hpp"

#include <algorithm>
#include <array>

namespace qv::shader_check::contract {

namespace {

constexpr std::array<std::string_view, 14> kContractKeys = {
    "shaders/contracts/line_aa.toml",
    "shaders/contracts/brdf_tile.toml",
    "shaders/contracts/water_surface.toml",
    "shaders/contracts/pt_shade.toml",
    "shaders/contracts/pt_shade_guard.toml",
    "shaders/contracts/overlays.toml",
    "shaders/contracts/tonemap_common.toml",
    "shaders/contracts/terrain_pbr_pom.toml",
    "shaders/contracts/terrain_height_range_guard.toml",
    "shaders/contracts/determinism.toml",
    "shaders/contracts/gi_composite.toml",
    "shaders/contracts/polygon_fill.toml",
    "shaders/contracts/hybrid_terrain_traversal.toml",
    "shaders/contracts/unguarded_zero_div.toml",
};

}  // namespace

std::span<const std::string_view> contract_keys() noexcept { return kContractKeys; }

std::optional<std::string_view> embedded_contract_text(std::string_view key) noexcept {
    if (std::find(kContractKeys.begin(), kContractKeys.end(), key) == kContractKeys.end()) return std::nullopt;
    const std::span<const EmbeddedText> texts = contract_texts();
    // The binary search relies on the table being sorted by path. It stops at the first entry not
    // less than the key, which may be a neighbour, so the equality test below is still needed.
    const auto found = std::lower_bound(texts.begin(), texts.end(), key,
                                        [](const EmbeddedText& text, std::string_view wanted) { return text.path < wanted; });
    if (found == texts.end() || found->path != key) return std::nullopt;
    return found->text;
}

std::string_view embedded_ledger_text() noexcept {
    for (const EmbeddedText& text : ledger_texts())
        if (text.path == kLedgerPath) return text.text;
    // Without an entry under kLedgerPath the result is an empty view, the same as for an empty
    // ledger.
    return {};
}

}  // namespace qv::shader_check::contract
